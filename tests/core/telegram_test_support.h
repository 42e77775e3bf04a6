#pragma once

// What the TDLib client's tests used from here before the helpers moved to
// tests/support; new tests include those headers themselves.

#include "core/base64.h"
#include "core/core_test_support.h"
#include "support/fake_protector.h"
#include "support/stand_in_telegram.h"
