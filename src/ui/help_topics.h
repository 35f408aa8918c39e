// The screens name their help pages by the topics of the help file, which storage reads
// (store/help_topics.h).
#pragma once

#include "store/help_topics.h"
