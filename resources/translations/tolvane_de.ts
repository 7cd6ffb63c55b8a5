<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>CommandLine</name>
    <message>
        <source>Try &apos;%1 --help&apos; for more information.</source>
        <translation>„%1 --help“ liefert weitere Informationen.</translation>
    </message>
    <message>
        <source>Starts, stops and watches the local Tolvane server from the system tray or the menu bar.
Qt&apos;s own options, such as -platform and -display, are accepted too: --help-all lists them.</source>
        <translation>Startet, stoppt und überwacht den lokalen Tolvane-Server aus der Systemleiste oder der Menüleiste.
Qts eigene Optionen wie -platform und -display werden ebenfalls angenommen: --help-all listet sie auf.</translation>
    </message>
    <message>
        <source>Unexpected argument &apos;%1&apos;.</source>
        <translation>Unerwartetes Argument „%1“.</translation>
    </message>
</context>
<context>
    <name>LogView</name>
    <message>
        <source>[Older lines were dropped: the log view keeps the last few megabytes.]</source>
        <translation>[Ältere Zeilen wurden verworfen: Das Protokoll behält nur die letzten Megabyte.]</translation>
    </message>
</context>
<context>
    <name>LoginStep</name>
    <message>
        <source>Tolvane could not write its login items, so they were left as they were. The system log says why.</source>
        <translation>Tolvane konnte seine Anmeldeobjekte nicht schreiben; sie bleiben, wie sie waren. Das Systemprotokoll nennt den Grund.</translation>
    </message>
    <message>
        <source>Tolvane did not set up your login items: other users could replace the Tolvane program where it is now (%1). Move Tolvane to a folder that only you or the administrator can change, and open it from there.</source>
        <translation>Tolvane hat Ihre Anmeldeobjekte nicht eingerichtet: Andere Benutzer könnten das Tolvane-Programm dort ersetzen, wo es jetzt liegt (%1). Verschieben Sie Tolvane in einen Ordner, den nur Sie oder der Administrator ändern können, und öffnen Sie es von dort.</translation>
    </message>
</context>
<context>
    <name>Preferences</name>
    <message>
        <source>Tolvane Preferences</source>
        <translation>Tolvane-Einstellungen</translation>
    </message>
    <message>
        <source>&amp;General</source>
        <translation>&amp;Allgemein</translation>
    </message>
    <message>
        <source>Tolvane data &amp;location:</source>
        <translation>Tolvane-Daten&amp;ort:</translation>
    </message>
    <message>
        <source>Select Tolvane data path.</source>
        <translation>Tolvane-Datenpfad auswählen.</translation>
    </message>
    <message>
        <source>?</source>
        <translation>?</translation>
    </message>
    <message>
        <source>Help on the data location</source>
        <translation>Hilfe zum Datenort</translation>
    </message>
    <message>
        <source>Shows what the data location is for.</source>
        <translation>Zeigt, wofür der Datenort dient.</translation>
    </message>
    <message>
        <source>&amp;Open Tolvane at login</source>
        <translation>Tolvane beim Anmelden ö&amp;ffnen</translation>
    </message>
    <message>
        <source>Start the Tolvane server &amp;when Tolvane opens</source>
        <translation>Den Tolvane-Server beim Öffnen von Tolvane sta&amp;rten</translation>
    </message>
    <message>
        <source>&amp;Server</source>
        <translation>&amp;Server</translation>
    </message>
    <message>
        <source>Star&amp;t Tolvane</source>
        <translation>Tolvane s&amp;tarten</translation>
    </message>
    <message>
        <source>Sto&amp;p Tolvane</source>
        <translation>Tolvane sto&amp;ppen</translation>
    </message>
    <message>
        <source>Open in &amp;Browser</source>
        <translation>Im &amp;Browser öffnen</translation>
    </message>
    <message>
        <source>&amp;Quit Tolvane</source>
        <translation>Tolvane be&amp;enden</translation>
    </message>
    <message>
        <source>No system tray runs: quit Tolvane from here.</source>
        <translation>Es läuft keine Systemleiste: Beenden Sie Tolvane hier.</translation>
    </message>
    <message>
        <source>Server log</source>
        <translation>Server-Protokoll</translation>
    </message>
    <message>
        <source>&amp;Clear Logs</source>
        <translation>Protokoll &amp;leeren</translation>
    </message>
    <message>
        <source>&amp;Uninstall</source>
        <translation>&amp;Deinstallieren</translation>
    </message>
    <message>
        <source>D&amp;elete Tolvane data folder</source>
        <translation>Tolvane-Datenordner lös&amp;chen</translation>
    </message>
    <message>
        <source>Help on uninstalling</source>
        <translation>Hilfe zum Deinstallieren</translation>
    </message>
    <message>
        <source>Shows what the uninstall removes.</source>
        <translation>Zeigt, was die Deinstallation entfernt.</translation>
    </message>
    <message>
        <source>U&amp;ninstall Tolvane…</source>
        <translation>Tolvane deinstall&amp;ieren…</translation>
    </message>
    <message>
        <source>&amp;Discard</source>
        <translation>&amp;Verwerfen</translation>
    </message>
    <message>
        <source>&amp;Apply</source>
        <translation>Über&amp;nehmen</translation>
    </message>
    <message>
        <source>Tolvane did not change your login items, because your preferences were not saved.</source>
        <translation>Tolvane hat Ihre Anmeldeobjekte nicht geändert, weil Ihre Einstellungen nicht gespeichert wurden.</translation>
    </message>
</context>
<context>
    <name>Splash</name>
    <message>
        <source>Tolvane</source>
        <translation>Tolvane</translation>
    </message>
    <message>
        <source>&lt;h2&gt;Tolvane&lt;/h2&gt;</source>
        <translation>&lt;h2&gt;Tolvane&lt;/h2&gt;</translation>
    </message>
    <message>
        <source>Starting the Tolvane controller…</source>
        <translation>Die Tolvane-Steuerung startet …</translation>
    </message>
    <message>
        <source>&amp;Close</source>
        <translation>&amp;Schließen</translation>
    </message>
</context>
<context>
    <name>StatusMenu</name>
    <message>
        <source>Tolvane</source>
        <translation>Tolvane</translation>
    </message>
    <message>
        <source>&amp;Start Tolvane</source>
        <translation>Tolvane &amp;starten</translation>
    </message>
    <message>
        <source>S&amp;top Tolvane</source>
        <translation>Tolvane s&amp;toppen</translation>
    </message>
    <message>
        <source>&amp;Open in Browser</source>
        <translation>Im &amp;Browser öffnen</translation>
    </message>
    <message>
        <source>&amp;Preferences…</source>
        <translation>E&amp;instellungen…</translation>
    </message>
    <message>
        <source>&amp;Quit Tolvane</source>
        <translation>Tolvane be&amp;enden</translation>
    </message>
</context>
<context>
    <name>Tolvane</name>
    <message>
        <source>The Tolvane installation is not complete, please re-install Tolvane. 

Refer to the Console app for details.</source>
        <translation>Die Tolvane-Installation ist unvollständig, bitte installieren Sie Tolvane neu. 

Einzelheiten finden Sie in der App „Konsole“.</translation>
    </message>
    <message>
        <source>Click to show the Tolvane menu items.</source>
        <translation>Klicken, um die Menüeinträge von Tolvane anzuzeigen.</translation>
    </message>
    <message>
        <source>This will stop and quit Tolvane, are you sure?</source>
        <translation>Tolvane wird gestoppt und beendet. Sind Sie sicher?</translation>
    </message>
    <message>
        <source>Tolvane is now loaded, click on the Start Tolvane menu to get started.</source>
        <translation>Tolvane ist jetzt geladen. Klicken Sie im Menü auf „Tolvane starten“, um zu beginnen.</translation>
    </message>
    <message>
        <source>Tolvane is now stopped and quit.</source>
        <translation>Tolvane ist jetzt gestoppt und beendet.</translation>
    </message>
    <message>
        <source>Tolvane was quit to complete the uninstall process.</source>
        <translation>Tolvane wurde beendet, um die Deinstallation abzuschließen.</translation>
    </message>
    <message>
        <source>Tolvane was quit because the required setup is incomplete.</source>
        <translation>Tolvane wurde beendet, weil die nötige Einrichtung unvollständig ist.</translation>
    </message>
    <message>
        <source>No system tray was found: the Tolvane Preferences window stands in for the Tolvane menu.</source>
        <translation>Es wurde keine Systemleiste gefunden: Das Fenster „Tolvane-Einstellungen“ ersetzt das Tolvane-Menü.</translation>
    </message>
    <message>
        <source>Tolvane is running from a temporary copy that macOS made because it was opened where it was downloaded. Quit Tolvane, move the Tolvane folder into your Applications folder and open Tolvane from there; until then it cannot set up your login items or find its uninstall tool.</source>
        <translation>Tolvane läuft aus einer vorübergehenden Kopie, die macOS angelegt hat, weil Tolvane dort geöffnet wurde, wohin es heruntergeladen wurde. Beenden Sie Tolvane, verschieben Sie den Ordner „Tolvane“ in Ihren Ordner „Programme“ und öffnen Sie Tolvane von dort; bis dahin kann es weder Ihre Anmeldeobjekte einrichten noch sein Deinstallationsprogramm finden.</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>This will set the TOLVANE_HOME environment variable to the selected Tolvane data location. 
 
Click the &apos;Apply&apos; button to save your changes and click the &apos;Start Tolvane&apos; button to use your new data location. 
 
NOTE: To use your existing Tolvane data, manually copy it to the selected Tolvane data location.</source>
        <translation>Damit wird die Umgebungsvariable TOLVANE_HOME auf den gewählten Tolvane-Datenort gesetzt. 
 
Klicken Sie auf „Übernehmen“, um Ihre Änderungen zu sichern, und auf „Tolvane starten“, um den neuen Datenort zu verwenden. 
 
HINWEIS: Um Ihre vorhandenen Tolvane-Daten weiter zu nutzen, kopieren Sie sie von Hand an den gewählten Tolvane-Datenort.</translation>
    </message>
    <message>
        <source>
 
For more information, please refer to the README document.</source>
        <translation>
 
Weitere Informationen finden Sie im README-Dokument.</translation>
    </message>
    <message>
        <source>This will uninstall the Tolvane application. 
 
Check the `Delete Tolvane data folder` option if you want to delete your Tolvane data. 
 
NOTE: This will require admin privileges.</source>
        <translation>Damit wird die Anwendung Tolvane deinstalliert. 
 
Aktivieren Sie „Tolvane-Datenordner löschen“, wenn Sie Ihre Tolvane-Daten löschen möchten. 
 
HINWEIS: Dafür sind Administratorrechte nötig.</translation>
    </message>
    <message>
        <source>Setting TOLVANE_HOME environment variable to %1...</source>
        <translation>Die Umgebungsvariable TOLVANE_HOME wird auf %1 gesetzt …</translation>
    </message>
    <message>
        <source>Failed to set TOLVANE_HOME env.</source>
        <translation>TOLVANE_HOME konnte nicht gesetzt werden.</translation>
    </message>
    <message>
        <source>Successfully set TOLVANE_HOME env to %1.</source>
        <translation>TOLVANE_HOME ist jetzt auf %1 gesetzt.</translation>
    </message>
    <message>
        <source>Sorry but your preferences cannot be saved, please check the Console logs.</source>
        <translation>Ihre Einstellungen können leider nicht gespeichert werden. Bitte prüfen Sie die Protokolle in der App „Konsole“.</translation>
    </message>
    <message>
        <source>Tolvane data folder is not found. Click the `Start Tolvane` button to auto-create the Tolvane data folder.</source>
        <translation>Der Tolvane-Datenordner wurde nicht gefunden. Klicken Sie auf „Tolvane starten“, um ihn automatisch anzulegen.</translation>
    </message>
    <message>
        <source>Running, you can now click on &apos;Open in Browser&apos; menu.</source>
        <translation>Läuft. Sie können jetzt im Menü auf „Im Browser öffnen“ klicken.</translation>
    </message>
    <message>
        <source>Stopped</source>
        <translation>Gestoppt</translation>
    </message>
    <message>
        <source>Tolvane is running.</source>
        <translation>Tolvane läuft.</translation>
    </message>
    <message>
        <source>Tolvane is stopped.</source>
        <translation>Tolvane ist gestoppt.</translation>
    </message>
    <message>
        <source>Tolvane is starting...</source>
        <translation>Tolvane startet …</translation>
    </message>
    <message>
        <source>Tolvane failed to start.</source>
        <translation>Tolvane konnte nicht starten.</translation>
    </message>
    <message>
        <source>Stopping</source>
        <translation>Wird gestoppt</translation>
    </message>
    <message>
        <source>Stopping and quitting the application...</source>
        <translation>Die Anwendung wird gestoppt und beendet …</translation>
    </message>
    <message>
        <source> Failed to open url: %1</source>
        <translation> Die Adresse konnte nicht geöffnet werden: %1</translation>
    </message>
    <message>
        <source>The `tolvane` executable does not exist!</source>
        <translation>Das Programm `tolvane` existiert nicht!</translation>
    </message>
    <message>
        <source>Port :%1 is occupied. Please close the process that is using it to start the Tolvane.</source>
        <translation>Port :%1 ist belegt. Bitte beenden Sie den Prozess, der ihn verwendet, um Tolvane zu starten.</translation>
    </message>
    <message>
        <source>Select Tolvane data path.</source>
        <translation>Tolvane-Datenpfad auswählen.</translation>
    </message>
    <message>
        <source>Tolvane is still running. Stop Tolvane to select data path.</source>
        <translation>Tolvane läuft noch. Stoppen Sie Tolvane, um den Datenpfad auszuwählen.</translation>
    </message>
    <message>
        <source>The Tolvane uninstall script is not found at &apos;%1&apos;. You need to reinstall the Tolvane application.</source>
        <translation>Das Tolvane-Deinstallationsprogramm wurde unter „%1“ nicht gefunden. Sie müssen die Anwendung Tolvane neu installieren.</translation>
    </message>
    <message>
        <source>Are you sure that you want to uninstall the Tolvane application?</source>
        <translation>Möchten Sie die Anwendung Tolvane wirklich deinstallieren?</translation>
    </message>
    <message>
        <source>The Tolvane uninstall did not succeed. You can see the logs at the Console application.</source>
        <translation>Die Deinstallation von Tolvane ist nicht gelungen. Die Protokolle finden Sie in der App „Konsole“.</translation>
    </message>
    <message>
        <source>Tolvane is already running but does not answer</source>
        <translation>Tolvane läuft bereits, antwortet aber nicht</translation>
    </message>
    <message>
        <source>Tolvane cannot start: it cannot make sure that it is the only Tolvane running for you.</source>
        <translation>Tolvane kann nicht starten: Es kann nicht sicherstellen, dass es das einzige Tolvane ist, das für Sie läuft.</translation>
    </message>
    <message>
        <source>Show Log</source>
        <translation>Protokoll anzeigen</translation>
    </message>
</context>
<context>
    <name>Uninstall</name>
    <message>
        <source>%1 (with administrator rights)</source>
        <translation>%1 (mit Administratorrechten)</translation>
    </message>
    <message>
        <source>the package %1</source>
        <translation>das Paket %1</translation>
    </message>
    <message>
        <source>Removed:</source>
        <translation>Entfernt:</translation>
    </message>
    <message>
        <source>Moved to the Trash:</source>
        <translation>In den Papierkorb verschoben:</translation>
    </message>
    <message>
        <source>Kept:</source>
        <translation>Behalten:</translation>
    </message>
    <message>
        <source>The Tolvane uninstall cannot go ahead, and nothing was changed. Show the details for why.</source>
        <translation>Die Deinstallation von Tolvane kann nicht ausgeführt werden; es wurde nichts verändert. Die Einzelheiten zeigen, warum.</translation>
    </message>
    <message>
        <source>Uninstalling Tolvane…</source>
        <translation>Tolvane wird deinstalliert …</translation>
    </message>
    <message>
        <source>Uninstall Tolvane</source>
        <translation>Tolvane deinstallieren</translation>
    </message>
    <message>
        <source>Uninstall progress</source>
        <translation>Fortschritt der Deinstallation</translation>
    </message>
</context>
<context>
    <name>tolvane::PathControl</name>
    <message>
        <source>C&amp;hoose…</source>
        <translation>Aus&amp;wählen…</translation>
    </message>
    <message>
        <source>No Tolvane data folder</source>
        <translation>Kein Tolvane-Datenordner</translation>
    </message>
    <message>
        <source>Choose the Tolvane data folder</source>
        <translation>Tolvane-Datenordner auswählen</translation>
    </message>
</context>
</TS>
