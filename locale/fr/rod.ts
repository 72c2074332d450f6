<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr_FR">
<context>
    <name>Error message for the qlmrod api</name>
    <message>
        <source>%1: Unable to open file &quot;%2&quot;.</source>
        <comment>%1 is the file name of the api involved, %2 a name of file</comment>
        <translation>%1 : impossible d&apos;ouvrir le fichier &quot;%2&quot;.</translation>
    </message>
    <message>
        <source>%1: &quot;%2&quot;, line %3: Invalid token &apos;%4&apos;.</source>
        <comment>%1 is the file name of the api involved,%2 a name of file,  %3 a number of line, %4 a name of variable</comment>
        <translation>%1 : &quot;%2&quot;, ligne %3 : code invalide &apos;%4&apos;.</translation>
    </message>
    <message>
        <source>%1: &quot;%2&quot;, line %3: Assertion failed.</source>
        <comment>%1 is the file name of the api involved, %2 a filename, %3 a number of line</comment>
        <translation>%1 : &quot;%2&quot;, ligne %3 : assertion non vérifiée.</translation>
    </message>
    <message>
        <source>%1: File &quot;%2&quot; not recognized.</source>
        <comment>%1 is the file name of the api involved, %2 a filename</comment>
        <translation>%1 : fichier &quot;%2&quot; non reconnu.</translation>
    </message>
    <message>
        <source>%1: Error, invalid version for &quot;%2&quot;.</source>
        <comment>%1 is the file name of the api involved, %2 a filename</comment>
        <translation>%1 : erreur, version invalide pour &quot;%2&quot;.</translation>
    </message>
    <message>
        <source>%1: Warning, invalid version for &quot;%2&quot;.</source>
        <comment>%1 is the file name of the api involved, %2 a filename</comment>
        <translation>%1 : attention, version invalide pour &quot;%2&quot;.</translation>
    </message>
    <message>
        <source>%1: Unknown error.</source>
        <comment>%1 is the file name of the api involved</comment>
        <translation>%1 : erreur inconnue.</translation>
    </message>
    <message>
        <source>Duplicate service name %1: line %2. first declaration at line %3.</source>
        <comment>%1 is the service name, %2 &amp; %3 are line number in the test script</comment>
        <translation>Nom de service %1 en double : ligne %2. première déclaration à la ligne %3.</translation>
    </message>
    <message>
        <source>%1: *** SERVICE EXECUTION ABORTED ***</source>
        <comment>%1 is the cause of the failure in the service</comment>
        <translation>%1 : *** EXÉCUTION DU SERVICE INTERROMPUE ***</translation>
    </message>
    <message>
        <source>%1: *** TEST EXECUTION ABORTED ***</source>
        <comment>%1 is the cause of the failure in the test</comment>
        <translation>%1 : *** EXÉCUTION DU TEST INTERROMPUE ***</translation>
    </message>
</context>
<context>
    <name>Warning  message for the qlmrod api</name>
    <message>
        <source>Warning</source>
        <translation>Attention</translation>
    </message>
</context>
</TS>
