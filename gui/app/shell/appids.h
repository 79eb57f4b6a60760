#pragma once
// Resource and command ids of the program.
namespace res {
constexpr int IDR_MAINFRAME = 151;
constexpr int IDR_HISTORY = 152;
constexpr int IDR_LIST = 154;
constexpr int IDR_REALTIME = 155;
} // namespace res

namespace cmd {
constexpr int ID_SAVE_BITMAP = 151;
constexpr int ID_DATA_LIST = 160;
constexpr int ID_REALTIME = 161;
constexpr int ID_COM_SETTING = 162;
constexpr int ID_REALTIME_CURVEPARA = 165;
constexpr int ID_START_ACQUIRE = 166;
constexpr int ID_STOP_ACQUIRE = 167;
constexpr int ID_EXCEL_EXPORT = 168;
constexpr int ID_CURVEPARA = 169;
constexpr int ID_DEVICE_PARA = 170;
constexpr int ID_OPEN_EXCEL = 171;
constexpr int ID_TEMP_UNIT = 172;
constexpr int ID_DATABASE = 173;
constexpr int ID_ZOOM_IN = 32774;
constexpr int ID_ZOOM_OUT = 32775;
constexpr int ID_NORMAL_MODE = 32776;
constexpr int ID_PAGE_MODE = 32778;
constexpr int ID_HEAD_TAIL = 32779;
constexpr int ID_SHOW_EXTREMES = 32780; // "显示极值": view option, checked
constexpr int ID_STATISTICS = 32781;    // "统计..."
constexpr int ID_AUTO_RANGE = 32782;    // "自动量程"
constexpr int ID_SHOW_LIMITS = 32783;   // "显示报警限": view option, checked
} // namespace cmd
