<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr_FR">
<context>
    <name>Error Display</name>
    <message>
        <source>%1 - Test Process Monitor: %2
</source>
        <comment>%1 is the product name; %2 the error message</comment>
        <translation>%1 - Moniteur de processus de test : %2
</translation>
    </message>
</context>
<context>
    <name>Assertion</name>
    <message>
        <source>Cannot eval file key</source>
        <translation>Impossible de calculer la clé du fichier</translation>
    </message>
</context>
<context>
    <name>Error</name>
    <message>
        <source>KORVA_TPM_ROOT is not set!</source>
        <comment>KORVA_TPM_ROOT is an environment variable name</comment>
        <translation>KORVA_TPM_ROOT n&apos;est pas défini !</translation>
    </message>
    <message>
        <source>KORVA_TPM_ROOT directory does not exist: %1</source>
        <comment>%1 is a directory name</comment>
        <translation>Le répertoire KORVA_TPM_ROOT n&apos;existe pas : %1</translation>
    </message>
    <message>
        <source>Unable to get User name
</source>
        <translation>Impossible d&apos;obtenir le nom de l&apos;utilisateur
</translation>
    </message>
    <message>
        <source>Too many measure sub values</source>
        <translation>Trop de sous-valeurs de mesure</translation>
    </message>
    <message>
        <source>Unable to allocate memory</source>
        <translation>Impossible d&apos;allouer la mémoire</translation>
    </message>
    <message>
        <source>File is currently in use.
  Please break
      or wait until previous task has finished
      or remove file: %1</source>
        <comment>%1 is a file name</comment>
        <translation>Le fichier est en cours d&apos;utilisation.
  Veuillez interrompre
      ou attendre la fin de la tâche précédente
      ou supprimer le fichier : %1</translation>
    </message>
    <message>
        <source>User break.
  File is still in use.
  Please wait until previous task has finished
      or remove file: %1</source>
        <comment>%1 is a file name</comment>
        <translation>Interruption par l&apos;utilisateur.
  Le fichier est toujours utilisé.
  Veuillez attendre la fin de la tâche précédente
      ou supprimer le fichier : %1</translation>
    </message>
    <message>
        <source>File is now available</source>
        <translation>Le fichier est maintenant disponible</translation>
    </message>
    <message>
        <source>Cannot open file :%1
</source>
        <comment>%1 is a file name</comment>
        <translation>Impossible d&apos;ouvrir le fichier :%1
</translation>
    </message>
    <message>
        <source>Reason is : %1
</source>
        <comment>%1 is a system message</comment>
        <translation>Raison : %1
</translation>
    </message>
    <message>
        <source>Error unlocking transaction</source>
        <translation>Erreur au déverrouillage de la transaction</translation>
    </message>
    <message>
        <source>Lock file %1 was left by a process that has ended: removed</source>
        <comment>%1 is a file name</comment>
        <translation>Le fichier de verrou %1 a été laissé par un processus terminé : supprimé</translation>
    </message>
    <message>
        <source>A torn record was dropped from the end of the DataBase file</source>
        <translation>Un enregistrement incomplet a été retiré de la fin du fichier DataBase</translation>
    </message>
    <message>
        <source>Unable to create TPM file</source>
        <translation>Impossible de créer le fichier TPM</translation>
    </message>
    <message>
        <source>Unable to write in Index file</source>
        <translation>Impossible d&apos;écrire dans le fichier d&apos;index</translation>
    </message>
    <message>
        <source>Unable to write fail in Index file</source>
        <translation>Échec d&apos;écriture dans le fichier d&apos;index</translation>
    </message>
    <message>
        <source>Unable to create DataBase file</source>
        <translation>Impossible de créer le fichier de base de données</translation>
    </message>
    <message>
        <source>Unable to write in DataBase file</source>
        <translation>Impossible d&apos;écrire dans le fichier de base de données</translation>
    </message>
    <message>
        <source>Unable write in DataBase file</source>
        <translation>Échec d&apos;écriture dans le fichier de base de données</translation>
    </message>
    <message>
        <source>Unable to close Index file</source>
        <translation>Impossible de fermer le fichier d&apos;index</translation>
    </message>
    <message>
        <source>Unable close DataBase file</source>
        <translation>Impossible de fermer le fichier de base de données</translation>
    </message>
    <message>
        <source>Unable to open index file</source>
        <translation>Impossible d&apos;ouvrir le fichier d&apos;index</translation>
    </message>
    <message>
        <source>Unable to read index file</source>
        <translation>Impossible de lire le fichier d&apos;index</translation>
    </message>
    <message>
        <source>Unable to update Index File</source>
        <translation>Impossible de mettre à jour le fichier d&apos;index</translation>
    </message>
    <message>
        <source>Reposition in DataBase file fail</source>
        <translation>Échec du repositionnement dans le fichier de base de données</translation>
    </message>
    <message>
        <source>Unable to open DataBase file</source>
        <translation>Impossible d&apos;ouvrir le fichier de base de données</translation>
    </message>
    <message>
        <source>Unable to update DataBase file</source>
        <translation>Impossible de mettre à jour le fichier de base de données</translation>
    </message>
    <message>
        <source>Unable to read DataBase file</source>
        <translation>Impossible de lire le fichier de base de données</translation>
    </message>
    <message>
        <source>Unable to close DataBase</source>
        <translation>Impossible de fermer la base de données</translation>
    </message>
</context>
</TS>
