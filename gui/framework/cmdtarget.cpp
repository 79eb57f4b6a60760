/*
 * Looks up a command id first among the single-id handlers, then among the ranges in registration
 * order, and runs the first match. OnUpdateCmdMsg and HasHandler use the same lookup, so an item's
 * enabled state agrees with what OnCmdMsg would run.
 */
#include "cmdtarget.h"

void CCmdTarget::OnCommandRange(int first, int last, std::function<void(int)> h) {
    m_ranges.push_back({first, last, std::move(h)});
}

bool CCmdTarget::OnCmdMsg(int id) {
    if (auto it = m_handlers.find(id); it != m_handlers.end()) {
        // Copy: the handler may replace itself or destroy nothing else here.
        Handler h = it->second;
        h();
        return true;
    }
    // An exact-id handler always beats a range. With overlapping ranges the earliest registered
    // wins: id 57618 in 57616..57619 calls that handler with 57618.
    for (const Range& r : m_ranges) {
        if (id >= r.first && id <= r.last) {
            // Copied so that a handler which registers another range cannot leave the call running
            // on an element that push_back has moved.
            auto h = r.handler;
            h(id);
            return true;
        }
    }
    return false;
}

bool CCmdTarget::OnUpdateCmdMsg(CCmdUI& ui) {
    // An update handler alone stops the route, even with no command handler for the id.
    if (auto it = m_updaters.find(ui.m_nID); it != m_updaters.end()) {
        it->second(ui);
        return true;
    }
    return HasHandler(ui.m_nID);
}

bool CCmdTarget::HasHandler(int id) const {
    if (m_handlers.count(id))
        return true;
    for (const Range& r : m_ranges)
        if (id >= r.first && id <= r.last)
            return true;
    return false;
}
