/*
 * Defines the single process-wide cancel event shared by every export.
 */
#include "exportcancelevent.h"

CExportCancelEvent g_exportCancel;
