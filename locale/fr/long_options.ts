<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr_FR">
<context>
    <name>Long options</name>
    <message>
        <source>unknown option '%1'</source>
        <translation>option inconnue « %1 »</translation>
    </message>
    <message>
        <source>unknown option '%1'; did you mean --%2?</source>
        <translation>option inconnue « %1 » ; vouliez-vous dire --%2 ?</translation>
    </message>
    <message>
        <source>option '%1' takes no value</source>
        <translation>l'option « %1 » ne prend pas de valeur</translation>
    </message>
    <message>
        <source>option '%1' needs a number of 1 or more: --%2=N</source>
        <translation>l'option « %1 » demande un nombre de 1 ou plus : --%2=N</translation>
    </message>
    <message>
        <source>build N results files at once (default: every core; 1: one after another)</source>
        <translation>construit N fichiers de résultats à la fois (par défaut : un par cœur ; 1 : l'un après l'autre)</translation>
    </message>
    <message>
        <source>results files built at once when --jobs is not given (default: every core)</source>
        <translation>fichiers de résultats construits à la fois sans --jobs (par défaut : un par cœur)</translation>
    </message>
    <message>
        <source>option '%1' needs a file name</source>
        <translation>l'option « %1 » demande un nom de fichier</translation>
    </message>
    <message>
        <source>Usage: %1 [-o&lt;outfile&gt;] [-h&lt;headerfile&gt;] [-l&lt;logfile&gt;] [-g] [-s&lt;n&gt;] [--junit[=FILE]] [--summary] [--fail-if-failed] [--html] FILE.rod...
Writes the report (.xrd) of each results file (.rod) of a C or Ada unit-test run.
</source>
        <translation>Usage : %1 [-o&lt;outfile&gt;] [-h&lt;headerfile&gt;] [-l&lt;logfile&gt;] [-g] [-s&lt;n&gt;] [--junit[=FILE]] [--summary] [--fail-if-failed] [--html] FILE.rod...
Écrit le rapport (.xrd) de chaque fichier de résultats (.rod) d'une exécution de tests unitaires C ou Ada.
</translation>
    </message>
    <message>
        <source>Options:</source>
        <translation>Options :</translation>
    </message>
    <message>
        <source>Environment:</source>
        <translation>Environnement :</translation>
    </message>
    <message>
        <source>Exit status:</source>
        <translation>Codes de retour :</translation>
    </message>
    <message>
        <source>Manual: man %1 (%1(1))
</source>
        <translation>Manuel : man %1 (%1(1))
</translation>
    </message>
    <message>
        <source>write &lt;base&gt;.junit.xml (JUnit XML) beside each report</source>
        <translation>écrit &lt;base&gt;.junit.xml (JUnit XML) à côté de chaque rapport</translation>
    </message>
    <message>
        <source>write one JUnit XML file for the whole run</source>
        <translation>écrit un seul fichier JUnit XML pour toute l'exécution</translation>
    </message>
    <message>
        <source>print a line per failed test and per results file, and a total</source>
        <translation>affiche une ligne par test en échec et par fichier de résultats, et un total</translation>
    </message>
    <message>
        <source>exit 1 when a test failed, 2 when a file could not be read or written</source>
        <translation>se termine avec 1 quand un test a échoué, 2 quand un fichier n'a pu être lu ou écrit</translation>
    </message>
    <message>
        <source>also write browser pages of the reports and graphic results</source>
        <translation>écrit aussi les pages de navigateur des rapports et des résultats graphiques</translation>
    </message>
    <message>
        <source>record each run's tests in the history store that TALLYREP_HISTORY names</source>
        <translation>enregistre les tests de chaque exécution dans l'historique que nomme TALLYREP_HISTORY</translation>
    </message>
    <message>
        <source>record each run's tests in this history store (a file, or postgresql://...)</source>
        <translation>enregistre les tests de chaque exécution dans cet historique (un fichier, ou postgresql://...)</translation>
    </message>
    <message>
        <source>print this help and exit</source>
        <translation>affiche cette aide et se termine</translation>
    </message>
    <message>
        <source>print the version and the catalogue languages found, and exit</source>
        <translation>affiche la version et les langues des catalogues trouvés, et se termine</translation>
    </message>
    <message>
        <source>write every report to this file instead of &lt;base&gt;.xrd</source>
        <translation>écrit chaque rapport dans ce fichier au lieu de &lt;base&gt;.xrd</translation>
    </message>
    <message>
        <source>show this header file's project information; a test summary is appended to it</source>
        <translation>montre les informations de projet de ce fichier d'en-tête ; un bilan des tests y est ajouté</translation>
    </message>
    <message>
        <source>append the names of the files produced to this log</source>
        <translation>ajoute à ce journal les noms des fichiers produits</translation>
    </message>
    <message>
        <source>also write graphic results files (.grx)</source>
        <translation>écrit aussi les fichiers de résultats graphiques (.grx)</translation>
    </message>
    <message>
        <source>split the tests of a service into linked report files of n tests</source>
        <translation>répartit les tests d'un service en fichiers de rapport liés de n tests</translation>
    </message>
    <message>
        <source>installation; catalogues in $TOLVEXDIR/lib/locale (required)</source>
        <translation>installation ; catalogues dans $TOLVEXDIR/lib/locale (obligatoire)</translation>
    </message>
    <message>
        <source>Test Process Monitor database directory: each report is recorded there</source>
        <translation>répertoire de la base Test Process Monitor : chaque rapport y est enregistré</translation>
    </message>
    <message>
        <source>user recorded in that database (default: the login name)</source>
        <translation>utilisateur enregistré dans cette base (par défaut : le nom de connexion)</translation>
    </message>
    <message>
        <source>studio header file shown in reports when -h is not given</source>
        <translation>fichier d'en-tête du studio montré dans les rapports quand -h n'est pas donné</translation>
    </message>
    <message>
        <source>language of messages and reports (fr_FR.UTF-8: French)</source>
        <translation>langue des messages et des rapports (fr_FR.UTF-8 : français)</translation>
    </message>
    <message>
        <source>threads that build a report's tests (default: every core; 1: one)</source>
        <translation>fils d'exécution qui construisent les tests d'un rapport (par défaut : chaque cœur ; 1 : un seul)</translation>
    </message>
    <message>
        <source>history store of --history when it names none</source>
        <translation>historique de --history quand celle-ci n'en nomme aucun</translation>
    </message>
    <message>
        <source>done; unreadable results files are skipped</source>
        <translation>terminé ; les fichiers de résultats illisibles sont sautés</translation>
    </message>
    <message>
        <source>with --fail-if-failed: a test failed</source>
        <translation>avec --fail-if-failed : un test a échoué</translation>
    </message>
    <message>
        <source>with --fail-if-failed: a results file not read, or a report or JUnit file not written</source>
        <translation>avec --fail-if-failed : un fichier de résultats non lu, ou un rapport ou un fichier JUnit non écrit</translation>
    </message>
    <message>
        <source>TOLVEXDIR unset or empty, or no memory left</source>
        <translation>TOLVEXDIR non défini ou vide, ou plus de mémoire</translation>
    </message>
    <message>
        <source>internal error</source>
        <translation>erreur interne</translation>
    </message>
    <message>
        <source>no arguments, a bad -h, -l or -s option, a bad long option, or no memory for a report name</source>
        <translation>aucun argument, une option -h, -l ou -s incorrecte, une option longue incorrecte, ou pas de mémoire pour un nom de rapport</translation>
    </message>
    <message>
        <source>catalogues: none (TOLVEXDIR is not set)
</source>
        <translation>catalogues : aucun (TOLVEXDIR n'est pas défini)
</translation>
    </message>
    <message>
        <source>catalogues: %1 (%2)
</source>
        <translation>catalogues : %1 (%2)
</translation>
    </message>
    <message>
        <source>none</source>
        <translation>aucun</translation>
    </message>
</context>
<context>
    <name>JUnit files</name>
    <message>
        <source>cannot write the JUnit file '%1': %2</source>
        <translation>impossible d'écrire le fichier JUnit « %1 » : %2</translation>
    </message>
</context>
</TS>
