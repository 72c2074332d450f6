<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr_FR">
<context>
    <name>Display Message</name>
    <message>
        <source>%1 %2 - FATAL ERROR: %3
</source>
        <comment>Used for fatal error message
%1: product name
%2: executable name
%3: message to display</comment>
        <translation>%1 %2 - ERREUR FATALE : %3
</translation>
    </message>
    <message>
        <source>%1 %2 - INTERNAL ERROR: %3
</source>
        <comment>Used for internal error message
%1: product name
%2: executable name
%3: message to display</comment>
        <translation>%1 %2 - ERREUR INTERNE : %3
</translation>
    </message>
</context>
<context>
    <name>Fatal Error</name>
    <message>
        <source>No memory left</source>
        <comment>program failed on memory allocation</comment>
        <translation>Plus de mémoire disponible</translation>
    </message>
</context>
<context>
    <name>tallyrep</name>
    <message>
        <source>
%1 %2 %3
%4 %5
</source>
        <translation>
%1 %2 %3
%4 %5
</translation>
    </message>
</context>
<context>
    <name>PLOMIdent</name>
    <message>
        <source>Tolvex</source>
        <translation>Tolvex</translation>
    </message>
    <message>
        <source>C and Ada Test Report Generator</source>
        <translation>Générateur de rapports de test C et Ada</translation>
    </message>
</context>
<context>
    <name>Command line message for the tallyrep tool</name>
    <message>
        <source>Usage: (%1) [-o&lt;outfile&gt;] [-h&lt;headerfile&gt;] [-l&lt;logfile&gt;] [-g] [-s&lt;test/service&gt;] filename.rod
</source>
        <comment>%1 is the tool name</comment>
        <translation>Utilisation : (%1) [-o&lt;fichier_sortie&gt;] [-h&lt;fichier_entete&gt;] [-l&lt;fichier_journal&gt;] [-g] [-s&lt;tests/service&gt;] fichier.rod
</translation>
    </message>
</context>
<context>
    <name>Error message for the tallyrep tool</name>
    <message>
        <source>%1: Not enought memory.
</source>
        <comment>%1 is the file name of the tool involved</comment>
        <translation>%1 : mémoire insuffisante.
</translation>
    </message>
    <message>
        <source>%1: Unable to open file &quot;%2&quot;.
</source>
        <comment>%1 is the file name of the tool involved, %2 a name of file</comment>
        <translation>%1 : impossible d&apos;ouvrir le fichier « %2 ».
</translation>
    </message>
    <message>
        <source>%1: bad value for the option &quot;%2&quot;.
</source>
        <comment>%1 is the value, %2 is the option</comment>
        <translation>%1 : mauvaise valeur pour l&apos;option « %2 ».
</translation>
    </message>
    <message>
        <source>%1: Unknown error.</source>
        <comment>%1 is the file name of the tool involved</comment>
        <translation>%1 : erreur inconnue.</translation>
    </message>
</context>
<context>
    <name>Tallyrep Node Type</name>
    <message><source>Global Report</source><translation>Rapport global</translation></message>
    <message><source>Information</source><translation>Informations</translation></message>
    <message><source>Comments</source><translation>Commentaires</translation></message>
    <message><source>Requirements</source><translation>Exigences</translation></message>
    <message><source>Coverage results</source><translation>Résultats de couverture</translation></message>
    <message><source>Includes</source><translation>Inclusions</translation></message>
    <message><source>Services</source><translation>Services</translation></message>
    <message><source>Tests</source><translation>Tests</translation></message>
    <message><source>Elements</source><translation>Éléments</translation></message>
    <message><source>Stubs</source><translation>Bouchons</translation></message>
    <message><source>Vars</source><translation>Variables</translation></message>
    <message><source>Detailled results</source><translation>Résultats détaillés</translation></message>
    <message><source>Environments</source><translation>Environnements</translation></message>
</context>
</TS>
