<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr_FR">
<context>
    <name>Warning message for the tallyrep tool</name>
    <message>
        <source>(%1) Generation of graphic results &quot;%2&quot; for %3/%4.</source>
        <comment>%1 is the name of the tool, %2 is the name of the file to open, %3 and %4 the name of specific section of the test script file</comment>
        <translation>(%1) Génération des résultats graphiques &quot;%2&quot; pour %3/%4.</translation>
    </message>
</context>
<context>
    <name>Error message for the tallyrep tool</name>
    <message>
        <source>(%1) Error : Unable to open the file %2.</source>
        <comment>%1 is the name of the tool, %2 is the name of the file to open</comment>
        <translation>(%1) Erreur : impossible d&apos;ouvrir le fichier %2.</translation>
    </message>
</context>
</TS>
