// The title tune: start-up options, start and stop, as the main procedure calls them.
#pragma once

#include "umusic/options.h"
#include "umusic/sequencer.h"
