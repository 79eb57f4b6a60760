#pragma once
// CAlarmSetDlg, "设备参数设置": reads and writes the device's channel count
// and its upper and lower alarm limits (holding registers 80..82 of slave 1)
// over the program's serial port, opening the port itself when it is closed.
// Values are shown and sent as they are, without unit conversion. The dialog
// has no OK or Cancel button; it closes with the close box or Esc, and then
// closes the port again unless an acquisition run is using it.
// Its transactions run on the line's thread (the acquisition engine's, so
// they never interleave with a run's); the window stays live meanwhile, and
// the buttons wait until the answer is in.

#include "acquisitionengine.h"
#include "dialog.h"

#include <cstdint>
#include <functional>
#include <memory>

struct ComPara;

// The line settings the stored indexes stand for (out-of-range indexes are
// held to the tables).
SerialLine ComParaLine(const ComPara& c);

class CAlarmSetDlg : public CDialog {
    Q_OBJECT
public:
    static constexpr int IDD = 139;
    static constexpr int IDC_CHANNELS = 1401;
    static constexpr int IDC_ALARM_HIGH = 1402;
    static constexpr int IDC_ALARM_LOW = 1407;
    static constexpr int IDC_READ = 1001;
    static constexpr int IDC_WRITE = 1002;
    static constexpr uint16_t kFirstRegister = 80;

    // line: the engine whose thread talks to the device; without one the
    // dialog keeps a line thread of its own.
    explicit CAlarmSetDlg(QWidget* parent = nullptr, CAcquisitionEngine* line = nullptr);
    ~CAlarmSetDlg() override;

    bool OnInitDialog() override;
    void OnRead();
    void OnWrite();

    const uint16_t* Values() const { return m_values; }
    // Waits for the transaction in flight and shows its outcome (tests).
    void WaitForLine();
    // The values were read from or written to the device successfully.
    bool ValuesFromDevice() const { return m_bValuesFromDevice; }

private:
    struct Exchange {
        bool portOpen = false;
        uint16_t result = 0;
        uint16_t values[3] = {};
    };
    // Runs work on the line's thread, then done here with what it found.
    void Transact(std::function<void(Exchange&)> work, std::function<void(const Exchange&)> done);
    void SetBusy(bool busy);
    void ShowValues();

    uint16_t m_values[3] = {};
    std::unique_ptr<CAcquisitionEngine> m_ownLine;
    CAcquisitionEngine* m_line;
    bool m_bValuesFromDevice = false;
};
