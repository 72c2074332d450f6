<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr_FR">
<context>
    <name>Tallyrep context</name>
    <message>
        <source>Report summary</source>
        <translation>Résumé du rapport</translation>
    </message>
    <message>
        <source>Passed</source>
        <translation>Réussi</translation>
    </message>
    <message>
        <source>Failed</source>
        <translation>Échoué</translation>
    </message>
    <message>
        <source>Total</source>
        <translation>Total</translation>
    </message>
    <message>
        <source>Report information</source>
        <translation>Informations du rapport</translation>
    </message>
    <message>
        <source>Project</source>
        <translation>Projet</translation>
    </message>
    <message>
        <source>Project file</source>
        <translation>Fichier projet</translation>
    </message>
    <message>
        <source>Project configuration</source>
        <translation>Configuration du projet</translation>
    </message>
    <message>
        <source>Workspace</source>
        <translation>Espace de travail</translation>
    </message>
    <message>
        <source>Test node</source>
        <translation>Nœud de test</translation>
    </message>
    <message>
        <source>Report file</source>
        <translation>Fichier rapport</translation>
    </message>
    <message>
        <source>Execution time</source>
        <translation>Date d&apos;exécution</translation>
    </message>
    <message>
        <source>Test generation time with Test compiler version</source>
        <translation>Date de génération du test avec la version du compilateur de test</translation>
    </message>
    <message>
        <source>Information from Header line</source>
        <translation>Informations de la ligne d&apos;en-tête</translation>
    </message>
    <message>
        <source>Include</source>
        <translation>Inclusions</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Nom</translation>
    </message>
    <message>
        <source>File name</source>
        <translation>Nom de fichier</translation>
    </message>
    <message>
        <source>Location</source>
        <translation>Emplacement</translation>
    </message>
    <message>
        <source>Requirements </source>
        <translation>Exigences </translation>
    </message>
    <message>
        <source>Report coverage</source>
        <translation>Couverture du rapport</translation>
    </message>
</context>
</TS>
