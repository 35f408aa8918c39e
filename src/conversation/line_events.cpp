// The event table: rows kept by their order, the first row set taken first.
#include "conversation/line_events.h"

#include <algorithm>

#include "state/line_state.h"

EventTable::EventTable(std::initializer_list<EventRow> rows) : rows_(rows) {
    std::stable_sort(rows_.begin(), rows_.end(), [](const EventRow& a, const EventRow& b) { return a.order < b.order; });
}

EventTable EventTable::overridden(std::initializer_list<EventRow> rows) const {
    EventTable table = *this;
    for (const EventRow& row : rows) {
        auto& all = table.rows_;
        all.erase(std::remove_if(all.begin(), all.end(), [&](const EventRow& r) { return r.event == row.event; }),
                  all.end());
        if (row.step) all.push_back(row);
    }
    std::stable_sort(table.rows_.begin(), table.rows_.end(),
                     [](const EventRow& a, const EventRow& b) { return a.order < b.order; });
    return table;
}

Then EventTable::take(Call& call) const {
    for (const EventRow& row : rows_) {
        if (row.bits != 0 && !(event_flags & row.bits)) continue;
        const Then then = row.step(call);
        if (then != Then::next_row) return then;
    }
    return Then::end_turn;
}
