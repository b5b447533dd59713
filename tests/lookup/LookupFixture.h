#pragma once

#include "CommPeers.h"
#include "PackageFixtures.h"
#include "QtPrinters.h"
#include "ScriptedPresenter.h"
#include "UrlRecorder.h"
#include "comm/mxcomm.h"
#include "core/LookupReport.h"
#include "packages/PackageRecord.h"

#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <ostream>

// One showing of the lookup's window, as the test saw it.
struct ShownWindow {
    TLookupKind Kind;
    QString PageText; // what the HTML view shows
    QString ExecCaption;
    QString DelayInfo;
    QSize Size;
};

// Answers the modal windows of a pass: for each showing, clicks the buttons named in the
// next script entry (a window without an entry is closed), and records what it showed.
class WindowAnswerer : public QObject {
public:
    WindowAnswerer();
    void Queue(const QStringList& buttons) { FScript.push_back(buttons); }
    const QList<ShownWindow>& Shown() const { return FShown; }
    QList<TLookupKind> Kinds() const;

private:
    void Poll();
    QTimer FTimer;
    std::deque<QStringList> FScript;
    QList<ShownWindow> FShown;
};

// A clean installation root, an update server serving a folder of files, an update folder
// and dmINet; the workstation's locale is Italian.
class LookupFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    void ServeCatalogue(const QList<PackageRecord>& records);
    void ServeNews(const QString& text);
    void AddArchive(const PackageRecord& record);
    // A stand-in updater beside the test program that records each start.
    void PlaceUpdater();
    // The lines the stand-in wrote, once it has written expected of them (or after 10 s).
    QStringList UpdaterStarts(qsizetype expected) const;
    void PlaceLogoLibrary();

    // An empty installation root with its configuration folder.
    static void CleanRoot();
    static QString RootFile(const QString& relative);
    static QString ReadText(const QString& relative);
    QString UpdateFolder() const;

    std::unique_ptr<QTemporaryDir> FScratch;
    std::unique_ptr<HttpTestServer> FServer;
    std::unique_ptr<TdmINet> FINet;
    std::unique_ptr<ScriptedPresenter> FPresenter;
    WindowAnswerer FWindows;
};
