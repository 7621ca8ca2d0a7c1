// The client fixture moved into the GUI test support; this name stays for its first users.
#pragma once
#include "tests/gui/support/ClientFixture.h"
