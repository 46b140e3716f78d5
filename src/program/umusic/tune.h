// The title tune: start-up options, start and stop, as the main procedure calls them.
#pragma once

#include "program/umusic/options.h"
#include "program/umusic/sequencer.h"
