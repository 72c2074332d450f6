<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr_FR">
<context>
    <name>History</name>
    <message>
        <source>history store '%1' not written: %2</source>
        <translation>historique « %1 » non écrit : %2</translation>
    </message>
    <message>
        <source>no history store: give --history=STORE or set %1</source>
        <translation>aucun historique : donnez --history=HISTORIQUE ou définissez %1</translation>
    </message>
</context>
</TS>
