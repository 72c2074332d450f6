<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr_FR">
<context>
    <name>Value message for the tallyrep tool</name>
    <message>
        <source>Passed</source>
        <translation>Réussi</translation>
    </message>
    <message>
        <source>Failed</source>
        <translation>Échoué</translation>
    </message>
</context>
<context>
    <name>Tallyrep context</name>
    <message>
        <source>Variables</source>
        <translation>Variables</translation>
    </message>
    <message>
        <source>Variable</source>
        <translation>Variable</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>Statut</translation>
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
