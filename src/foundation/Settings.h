#pragma once

#include <QLatin1String>
#include <QString>

#include <chrono>

// One value of the configuration file etc/vorgo/vorgo.ini: where it lives and what a missing
// key gives. Values are read at the moment of use, never cached.
struct Setting {
    QLatin1String Section;
    QLatin1String Key;
    QString (*Default)();

    QString Read() const;
    // Read with a default of the caller's instead of the tabled one.
    QString ReadOr(const QString& defaultValue) const;
    // The value as a whole number (decimal, or hexadecimal after "$" or "0x"); a value that is
    // none raises EConvertError.
    int ReadInt() const;
    // The value as a whole number from minimum to maximum; a value that is none, or outside,
    // gives the tabled default's number.
    int ReadInt(int minimum, int maximum) const;
    // The same with a default of the caller's for a stored value that is none or outside (a
    // missing key reads as the tabled default's text).
    int ReadIntOr(int minimum, int maximum, int defaultValue) const;
    // "1" is true; any other value is false.
    bool ReadBool() const;
    // Raises EInOutError "Unable to write to %s" when the file cannot be written.
    void Write(const QString& value) const;
};

// Every configuration value the programs use, listed once.
namespace Settings {
extern const Setting LastMode;
extern const Setting ZipDir;
extern const Setting ZipListURL;
extern const Setting ZipReposURL;
// The maker's public key ("ed25519:<base64>"); when set, a catalogue is used only with a valid,
// unexpired signature no older than the last one accepted, and the news switch only with a
// valid, unexpired signature. Its default is the key the programs were built with
// (VORGO_CATALOGUE_PUBLIC_KEY), empty unless the maker gave one.
extern const Setting CataloguePublicKey;
// "1" accepts signatures without expiry (version 1) while a maker moves to signatures that
// expire; off by default, as such a signature would keep an old catalogue usable for ever.
extern const Setting AcceptSignaturesWithoutExpiry;
extern const Setting NewsSwitchURL;
extern const Setting NewsLink;
extern const Setting NewsID;
extern const Setting SpecID;
extern const Setting RenameSetup;
extern const Setting QnCode;
extern const Setting CodMin;
extern const Setting CustGrp;
extern const Setting FirstGrp;
extern const Setting LookupDelay;
// Password scrambling: empty or unusable values give the built-in key and constants.
extern const Setting PasswordKey;
extern const Setting ScrambleMultiplier;
extern const Setting ScrambleAddend;
// Time limits of downloads and mail, in seconds: for making the connection, and for a
// connection on which nothing arrives. Values below 1 or not numbers give the default.
extern const Setting ConnectTimeout;
extern const Setting StallTimeout;
// Downloads fail when, once the answer has begun, fewer than MinimumSpeed bytes a second
// arrive on average over a stretch of SpeedWindow seconds. Values below 1 or not numbers
// give the default.
extern const Setting MinimumSpeed;
extern const Setting SpeedWindow;
// The largest catalogue, catalogue signature and news switch accepted, in bytes: a longer
// body is refused as it arrives. Values below 1 or not numbers give the default.
extern const Setting MaxCatalogueBytes;
extern const Setting MaxSignatureBytes;
extern const Setting MaxNewsSwitchBytes;
// How long the lookup's unattended pass may take, in seconds (the time its windows are
// shown does not count); when it runs out the pass ends silently. Values below 1 or not
// numbers give the default.
extern const Setting LookupTimeLimit;
// How long a program waits for the lock of a shared file (another program writing it), in
// seconds, before it gives up with an error naming the file. Values below 1 or not numbers
// give the default.
extern const Setting LockWaitSeconds;
// The largest install history (usr/dati/vorgo/install-history.tsv) kept, in bytes, from 1024 to
// 8 MiB: past it the oldest lines are dropped. Values outside or not numbers give the default.
extern const Setting HistoryMaxBytes;
// The name the install history and the state file in the update folder give this
// workstation; empty: its host name.
extern const Setting WorkstationName;

// WorkstationName, or the host name when the setting is empty.
QString ThisWorkstationName();
// LockWaitSeconds as a duration, read now.
std::chrono::milliseconds LockWait();

// The default update folder of this operating system.
QString DefaultZipDir();
} // namespace Settings
