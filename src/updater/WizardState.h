#pragma once

#include <QtGlobal>

// What the wizard is doing; the numbers are the ones the pages and the close question test.
enum class TRunState : quint8 {
    rsIdle = 0,
    rsFailed = 1,
    rsDownloading = 2,
    rsReadyToInstall = 3,
    rsInstallStarted = 4,
    rsInstalling = 5,
    rsInstallFinished = 7,
};

// Where the packages come from: the page path "UPDFS" or "UPWWW".
enum class TUpdateMode : quint8 {
    umFromFolder = 0,
    umFromInternet = 1,
};
