#pragma once
// Responsiveness measurement: when the environment variable VANTREL_STALL_LOG
// names a file, a 10 ms timer runs on the GUI thread and every 10 s one line
// "stall_ms N" is appended to the file, N being the longest gap in
// milliseconds between two of its events in those 10 s (10 when the event
// loop never waited). Without the variable nothing happens.

class QObject;

void InstallStallProbe(QObject* parent);
