#pragma once

#include <QString>

// The operator's login name, at most 100 characters; empty when it cannot be obtained.
QString LoginUserName();
