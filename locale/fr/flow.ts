<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr_FR">
<context>
    <name>Tallyrep context</name>
    <message>
        <source>Element %1</source>
        <translation>Élément %1</translation>
    </message>
    <message>
        <source>Environment %1</source>
        <translation>Environnement %1</translation>
    </message>
    <message>
        <source>Requirements </source>
        <translation>Exigences </translation>
    </message>
    <message>
        <source>Test %1</source>
        <translation>Test %1</translation>
    </message>
    <message>
        <source>Test coverage</source>
        <translation>Couverture du test</translation>
    </message>
    <message>
        <source>Test information</source>
        <translation>Informations du test</translation>
    </message>
    <message>
        <source>Test name</source>
        <translation>Nom du test</translation>
    </message>
    <message>
        <source>Test family</source>
        <translation>Famille du test</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>Statut</translation>
    </message>
    <message>
        <source>Execution time</source>
        <translation>Date d&apos;exécution</translation>
    </message>
    <message>
        <source>Failed variables</source>
        <translation>Variables en échec</translation>
    </message>
    <message>
        <source>0 (Empty test)</source>
        <translation>0 (Test vide)</translation>
    </message>
    <message>
        <source>Service %1</source>
        <translation>Service %1</translation>
    </message>
    <message>
        <source>Service coverage</source>
        <translation>Couverture du service</translation>
    </message>
    <message>
        <source>Service information</source>
        <translation>Informations du service</translation>
    </message>
    <message>
        <source>Service name</source>
        <translation>Nom du service</translation>
    </message>
    <message>
        <source>Service type</source>
        <translation>Type du service</translation>
    </message>
    <message>
        <source>Status </source>
        <translation>Statut </translation>
    </message>
    <message>
        <source>Tests</source>
        <translation>Tests</translation>
    </message>
    <message>
        <source>Passed tests</source>
        <translation>Tests réussis</translation>
    </message>
    <message>
        <source>Failed tests</source>
        <translation>Tests en échec</translation>
    </message>
    <message>
        <source>List of split Tests</source>
        <translation>Liste des tests répartis</translation>
    </message>
    <message>
        <source>Range of Test %1 to Test %2</source>
        <translation>Tests de %1 à %2</translation>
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
        <source>Previous</source>
        <translation>Précédent</translation>
    </message>
    <message>
        <source>Home</source>
        <translation>Accueil</translation>
    </message>
    <message>
        <source>Next</source>
        <translation>Suivant</translation>
    </message>
</context>
</TS>
