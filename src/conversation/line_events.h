// The telephone events of a call, taken from the event word (state/line_state.h) by one table:
// for each bit, the step that handles it and its place in the order. The free conversation owns
// the table (conversation_screen.cpp); the introduction, while it runs, takes the same table with
// the rows it treats differently put in their own place or given their own step (introduction.cpp).
//
// The order, first row first (a row of no bits is reached on every turn that gets that far):
//
//   row            bits                free conversation             introduction
//   far_end_heard  EV_ACTIVITY          60 stop, give words back       5 stop, wait for the answer
//   far_words      EV_TEXT|EV_CAPTION   10 show, then the rest        10 show; a TTY ends it
//   introduction   -                   15 the introduction's turn       (not a row of its own)
//   speech_done    EV_SPEECH_DONE       20 keys enabled again         45 next step, or the end
//   silence        EV_TIMER             30 auto answer's silence      60 the answer's time is up
//   words_played   EV_SPEECH_PROGRESS   40 into the transcript        40 the same
//   far_keys       EV_KEY               50 spelled                    50 an answer to the script
//   second_ring    EV_RING              70 not taken                  70 the same
//   other          -                   99 dropped                    99 sleep until the next event
//
// The free conversation takes one row a turn (the far words let the turn go on to the next row
// when more is set, so that they never wait behind the others); the introduction takes rows until
// none is set. The orders differ on purpose: during the introduction the far end's interruption
// stops the speech before its key is read as an answer, the words played go into the transcript
// before the end of the speech ends a step, and a key answers before the answer's time runs out;
// in the free conversation the words played are shown before a key is spelled after them.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "conversation/call.h"

enum class LineEvent : uint8_t {
    far_end_heard,
    far_words,
    introduction,
    speech_done,
    silence,
    words_played,
    far_keys,
    second_ring,
    other,
};

// What a step leaves to do: the next row of the same turn, nothing more this turn, or the
// introduction ends its run.
enum class Then : uint8_t { next_row, end_turn, leave };

struct EventRow {
    LineEvent event;
    uint16_t bits;  // 0: reached on every turn that gets this far
    int order;
    Then (*step)(Call& call);
};

class EventTable {
public:
    EventTable(std::initializer_list<EventRow> rows);
    // The same table with some rows replaced (by their event): a step of their own, another place.
    // A row replaced with no step is left out.
    EventTable overridden(std::initializer_list<EventRow> rows) const;
    // Runs the first row whose bits are set, and the rows after it while a step answers next_row.
    Then take(Call& call) const;

private:
    std::vector<EventRow> rows_;  // by order
};
