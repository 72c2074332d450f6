<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr_FR">
<context>
    <name>Error message for the xml_api</name>
    <message>
        <source>%1: Not enought memory.</source>
        <comment>%1 is the file name of the tool involved</comment>
        <translation>%1 : Mémoire insuffisante.</translation>
    </message>
    <message>
        <source>%1: Unknown error.</source>
        <comment>%1 is the file name of the tool involved</comment>
        <translation>%1 : Erreur inconnue.</translation>
    </message>
</context>
<context>
    <name>Error message for the xml api</name>
    <message>
        <source>%1: Unable to write to file &quot;%2&quot;.</source>
        <comment>%1 is the file name of the tool involved, %2 a name of file</comment>
        <translation>%1 : Impossible d&apos;écrire dans le fichier &quot;%2&quot;.</translation>
    </message>
    <message>
        <source>%1: Unable to open file &quot;%2&quot;.</source>
        <comment>%1 is the file name of the tool involved, %2 a name of file</comment>
        <translation>%1 : Impossible d&apos;ouvrir le fichier &quot;%2&quot;.</translation>
    </message>
</context>
</TS>
