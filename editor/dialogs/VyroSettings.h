// The program's settings file "vyro.ini" and the registry stand-in for the
// dialogs' positions. Keys and values are written exactly as named ("f0",
// "D_Visible", "MinMaxPos(1920x1080)", "TRUE"): QSettings' own ini writer
// would percent-escape such keys and quote values holding commas, which other
// tools reading "vyro.ini" do not expect, so the file goes through a plain
// ini format of our own registered with QSettings.
#pragma once

#include <QSettings>
#include <QString>

#include <memory>

namespace vyro {

// Where "vyro.ini" lives: the folder named by VYRO_SETTINGS_DIR when set (a
// portable copy or a test keeps its settings apart), else next to the
// executable when that folder is writable, else the user's config folder.
QString SettingsFilePath();
// Replaces the resolved path for the rest of the process (tests).
void SetSettingsFilePath(const QString& Path);

// The main window's settings store on "vyro.ini".
std::unique_ptr<QSettings> OpenSettings();
// The per-user store of the dialogs' positions, organisation "Orvane".
std::unique_ptr<QSettings> OpenUserRegistry();

// "TRUE"/"YES"/"Y" and "FALSE"/"NO"/"N" in any case; anything else gives Default.
bool ReadBool(const QSettings& S, const QString& Key, bool Default);
void WriteBool(QSettings& S, const QString& Key, bool Value);
int ReadInt(const QSettings& S, const QString& Key, int Default);
QString ReadString(const QSettings& S, const QString& Key, const QString& Default);

}  // namespace vyro
