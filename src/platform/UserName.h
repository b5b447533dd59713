#pragma once

#include <QString>

// The operator's login name, at most 100 characters; empty when it cannot be obtained.
QString LoginUserName();

// The effective user's id: the owner of the files this process creates, and the only user
// whose folders it removes.
uint EffectiveUserId();
