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
        <translation>Temps d'exécution</translation>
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
    <message>
        <source>Element %1</source>
        <translation>Élément %1</translation>
    </message>
    <message>
        <source>Environment %1</source>
        <translation>Environnement %1</translation>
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
    <message>
        <source>Variables</source>
        <translation>Variables</translation>
    </message>
    <message>
        <source>Variable</source>
        <translation>Variable</translation>
    </message>
    <message>
        <source>Init value</source>
        <translation>Valeur initiale</translation>
    </message>
    <message>
        <source>Expected value</source>
        <translation>Valeur attendue</translation>
    </message>
    <message>
        <source>Obtained value</source>
        <translation>Valeur obtenue</translation>
    </message>
    <message>
        <source>Obtained value comparison</source>
        <translation>Comparaison de la valeur obtenue</translation>
    </message>
    <message>
        <source>Stubs</source>
        <translation>Bouchons</translation>
    </message>
    <message>
        <source>Stub %1</source>
        <translation>Bouchon %1</translation>
    </message>
    <message>
        <source>Parameter</source>
        <translation>Paramètre</translation>
    </message>
    <message>
        <source>Call</source>
        <translation>Appel</translation>
    </message>
    <message>
        <source>Call %1</source>
        <translation>Appel %1</translation>
    </message>
</context>
</TS>
