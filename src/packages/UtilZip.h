#pragma once

#include <QString>
#include <QStringList>

class ZipProgressSink;

// File attributes as the directory listing takes them.
namespace FileAttr {
constexpr int ReadOnly = 0x01;
constexpr int Hidden = 0x02;
constexpr int SysFile = 0x04;
constexpr int VolumeId = 0x08;
constexpr int Directory = 0x10;
constexpr int Archive = 0x20;
// Files of any attribute, no folders: what the package store always lists.
constexpr int AnyFile = ReadOnly | Hidden | SysFile | VolumeId | Archive;
} // namespace FileAttr

// Extracts the entries matching entryName (a name or wildcard pattern), and "readme.txt",
// into a new extraction folder and returns its path (no trailing separator). The archive is
// found without regard to letter case; a missing one gives an empty folder (nothing is
// created in its place). An archive that
// is no valid zip gives the empty text after asking whether to delete it. On any other
// failure the folder is removed and the error passes on.
QString ExtractToTempFolder(const QString& archive, const QString& entryName, bool showProgress,
                            ZipProgressSink* progress = nullptr);
// Removes an extraction folder with everything in it (links are removed, never followed)
// and makes the program's folder current; nothing for an empty path. A folder that cannot
// be removed is left without a word; failing to change the current folder raises
// EInOutError.
void RemoveTempFolder(const QString& folder);
// For an extraction folder whose program RunAndWait left running (ERunTimeout), or whose
// program left processes running (ProgramEnded): makes the program's folder current at once
// and removes the folder, like RemoveTempFolder, once all of them have ended (on a
// background thread). A marker beside the folder, named like it plus
// ".running" and holding the process id, lets RemoveStaleTempFolders finish the work at a
// later start when this program ends first: the end of the run then leaves both, and so the
// run's temporary folder.
void RemoveTempFolderWhenEnded(const QString& folder, qint64 processId);
// Removes the extraction folders that earlier runs left to programs that have ended since
// (those with a marker naming a process that no longer exists), and the temporary folder of
// such a run once it is empty. The temporary folder of a run whose process has gone (a run
// that crashed) goes with what it holds, except what programs still running use. Only this
// user's folders, never through a link. Meant for the updater's start, under its
// single-instance lock.
void RemoveStaleTempFolders();
// Asks (when ask is set) whether to delete an archive that is no valid zip, and deletes it.
void AskDeleteInvalidZip(const QString& archive, bool ask);
// Appends the names of the entries matching mask (folder + pattern) to list, in the order
// the file system returns them; with withFolder each name carries the mask's folder.
void ListFiles(const QString& mask, int attributes, QStringList& list, bool withFolder);
// A new empty folder "zzz..." in the private temporary folder of the run (see
// PrivateTempFolder); raises "Can't create temporary directory" when that fails.
QString NewTempFolder();
// A new empty file "zzz..." in the private temporary folder of the run; raises "Can't create
// temporary file".
QString NewTempFileName();
// The system's temporary folder with a trailing separator, else the program's folder: where
// the private temporary folders of the runs are made.
QString GetTempFolder();
// "   1.5 Kb", "1024.0 Kb", "   1.0 Mb": one decimal, right-aligned in 6 characters; a
// larger number widens the field.
QString FormatFileSize(qint64 bytes);
