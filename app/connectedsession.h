#ifndef VX4_APP_CONNECTEDSESSION_H
#define VX4_APP_CONNECTEDSESSION_H

#include "acquisition/devicedataconsumer.h"
#include "acquisition/recorder.h"
#include "acquisition/settingsfanout.h"
#include "analysis/analyses.h"
#include "app/windowfit.h"

#include <QHash>
#include <QList>

#include <cstdint>
#include <map>
#include <vector>

class AbfDataWriterConsumer;
class AcquisitionInfoDockWidget;
class ControlsDockWidget;
class CorvelTemperatureControlLogic;
class CorvelTemperatureControlWidget;
class DatDataWriterConsumer;
class DataWriterConsumer;
class DeviceDataProducer;
class FilterPreferencesDialog;
class GapFreePlotConsumer;
class Labbook;
class PlotPreferencesDialog;
class PlotTab;
class ProtocolDockWidget;
class QAction;
class QDockWidget;
class QMainWindow;
class QMenu;
class QSettings;
class QShortcut;
class QThread;

// The life of one connection: everything the connected device needs in the
// window, from the connect to the disconnect. It owns the data producer, the
// consumers (the raw and ABF writers, the plot consumer, then one per row of
// the table of analyses), the plot and filter preference dialogs, the plot
// tab, the protocol dock (with the recording properties), the labbook, the
// acquisition information, the tool docks, the analyses' panels and the
// connection's shortcuts.
//
// The window it is given keeps its menus, its layout and the connection:
// the session places its docks and the plot tab in that window, adds their
// View and Analysis entries to the menus it is given and takes them out
// again. The rate and ranges reach every receiver through one SettingsFanOut,
// to which each is connected when it is created.
//
// The window, after the device library has connected: build(), then start().
// At the disconnect: teardown() (or the destructor), then the library's
// disconnect. GUI thread only.
class ConnectedSession {
public:
    // `table` is the table of analyses walked (the program's by default).
    ConnectedSession(QMainWindow &window, QMenu *viewMenu, QMenu *analysisMenu,
                     const AnalysisTable_t &table = analyses());
    // Tears down what is still built.
    ~ConnectedSession();
    ConnectedSession(const ConnectedSession &) = delete;
    ConnectedSession &operator=(const ConnectedSession &) = delete;

    // Creates and wires everything, hands the device's rate and ranges to
    // every receiver once, makes the plot consumer's cursor and adds the menu
    // entries and shortcuts. No data flows yet.
    void build();
    // Starts the producer: data flows.
    void start();
    // Stores in `settings` what the docks and panels would store when they
    // go (the acquisition information's filter, the RC estimation's
    // overrides), so that the disconnect writes the settings file once; the
    // teardown then finds them stored.
    void saveSettings(QSettings &settings) const;
    // Ends recordings first, where they stand and without waiting for the
    // disk (the writers of recordings that still close their files, and the
    // labbook that takes their last notes, go to ClosingRecordings), then
    // deletes the docks and panels, stops the producer before the consumers,
    // deletes them, the producer and the plot tab (the window is left
    // without central widget). Once only.
    void teardown();

    DeviceDataProducer *producer() const { return producer_; }
    GapFreePlotConsumer *plotConsumer() const { return plotConsumer_; }
    // Every consumer in creation order, and the recording writers (raw first).
    const QList<DeviceDataConsumer *> &consumers() const { return consumers_; }
    const QList<DataWriterConsumer *> &writers() const { return writers_; }
    // The consumer of that kind, or null when the session has none.
    DeviceDataConsumer *consumerOfKind(DeviceDataConsumer::Types_t kind) const;
    PlotTab *plotTab() const { return plotTab_; }
    ControlsDockWidget *controlsDock() const { return controlsDw_; }
    // The temperature panel, its logic and the logic's thread (the window's,
    // which the logics of its connections use one after the other); null
    // when the device works without the temperature controller.
    CorvelTemperatureControlWidget *temperatureDock() const { return temperatureDw_; }
    CorvelTemperatureControlLogic *temperatureLogic() const { return temperatureLogic_; }
    QThread *temperatureThread() const { return temperatureThread_; }
    // Every dock of the connection in creation order (not the panels).
    const QList<QDockWidget *> &docks() const { return docks_; }
    // How the docks of the connection share their side column's height in a
    // first layout (windowfit::shareSideColumns); the docks not named keep
    // what the window's layout gives them.
    QHash<const QDockWidget *, windowfit::ColumnShare_t> columnShares() const;
    // The height Controls keeps in its column where a dock beside it would
    // grow beyond its content's least height: room to open a section.
    static constexpr int controlsKept = 320;
    // The analyses' panels made so far, in table order. A per-channel
    // analysis's panel is made when its Analysis entry is first chosen.
    QList<QDockWidget *> analysisPanels() const;
    // Shows the panel of the Analysis entry at `index` (in table order, one
    // per channel for a per-channel analysis), making it first if needed:
    // it goes where the window's saved state puts it, else floating over
    // the window. Answers the panel.
    QDockWidget *openAnalysisPanel(int index);
    // The floating dock opened last during the connection, from which the
    // next one cascades when no place is free.
    windowfit::Placement_t &placement() { return placement_; }
    PlotPreferencesDialog *plotPreferencesDialog() const { return plotPreferencesDialog_; }
    FilterPreferencesDialog *filterPreferencesDialog() const { return filterPreferencesDialog_; }
    SettingsFanOut &settings() { return settings_; }

private:
    // A panel (null until made) with the menu and entry that offer it, the
    // row it belongs to and its channel (the number of current channels for
    // a whole-device analysis).
    struct Panel_t {
        QDockWidget *panel;
        QMenu *menu;
        QAction *entry;
        const Analysis_t *analysis;
        int channel;
    };

    // The producer, the writers and the plot consumer, then one consumer per
    // row of the table, each connected to the rate and ranges.
    void createConsumers();
    // Shows in the docks what the writers do now (GUI thread, after every
    // Record and Stop click and every recording's start and end):
    // `started` when a click has just started a recording, whose timer then
    // starts from zero.
    void showRecordings(bool started);
    // Losses of data from the producer and the writers to the labbook and the
    // acquisition information.
    void connectDataLossReports();
    void addConsumer(DeviceDataConsumer *consumer, DeviceDataConsumer::Types_t kind);
    void createPlotTab();
    // The protocol dock (right area), whose recordRequest starts (true) or
    // stops (false) every writer, raw writer first, then the voltage offsets
    // and compensations docks the device offers. The protocol dock owns the
    // recording properties.
    void createProtocolDocks();
    // Each row's Analysis entries; the panels of the whole-device rows made
    // at connect, made for their consumers and placed in their areas.
    void placeAnalysisPanels();
    // The entry of `analysis` for `channel` (the number of current channels
    // for a whole-device analysis), and its panel unless it is per-channel.
    void placeAnalysisPanel(const Analysis_t &analysis, int channel);
    // The panel of `analysis` for `channel`: made for its consumer, its
    // content scrolling when the window gives it less room than it needs,
    // given the ranges in force and connected to the labbook when it writes
    // there.
    QDockWidget *makeAnalysisPanel(const Analysis_t &analysis, int channel);
    void connectToLabbook(QDockWidget *panel);
    // The RC estimation panel: tabbed with the noise report, and wired to
    // the protocol dock that plays its estimation protocols.
    void connectRcEstimation();
    // When `panel` is the membrane monitor panel (floating): the plot tab switches the
    // channels it reports off (the writers hear of it through the tab) and
    // shows monitoring while it runs.
    void connectMembraneMonitor(QDockWidget *panel);
    // When `panel` is the voltage automatic controller panel (floating): it applies its
    // voltages through the protocol dock, or through the voltage offsets dock
    // and the plot tab's stimulus selection when the device has that dock.
    void connectVoltageController(QDockWidget *panel);
    // The compensations (when the device offers CFast), washer and controls
    // docks (left area).
    void createControlDocks();
    // The all-channels controls dock (top) and, with temperature control, the
    // temperature dock and its logic thread.
    void createAllChannelsAndTemperatureDocks();
    void createToolDocks();
    // The controls' rate and range signals reach
    // the fan-out; the producer's frontEndCurrentRangeChange steps the
    // controls' current range and their currentRangeAuto reaches the
    // producer's onEnableCurrentRangeChange (both queued).
    void connectControlDocks();
    // Reads the device's rate and ranges once and emits them through the
    // fan-out, then settles the plot consumer's and the plot tab's duration.
    void pushInitialValues();
    void connectPreferenceDialogs();
    // View entries for the docks, Analysis entries for the panels.
    void addMenuEntries();
    // The connection's keyboard shortcuts, window-wide, kept in shortcuts_.
    void createShortcuts();
    // The protocol dock's shortcuts: Ctrl+n and Ctrl+Shift+n (n = 0 .. 9,
    // alternating) start or record protocol n, Ctrl+Up, Ctrl+Down and Ctrl+I
    // step or invert the holding voltage.
    void createProtocolShortcuts();
    // Ends the temperature logic without waiting for it: cuts it off from
    // its panel, sets its stop flag and queues its disconnect (an attached
    // controller saves its state and the port is closed) and its deletion to
    // its thread, which the window keeps (and ends when it goes). Once only.
    void endTemperatureLogic();

    QMainWindow &window_;
    QMenu *const viewMenu_;
    QMenu *const analysisMenu_;
    const AnalysisTable_t table_;

    SettingsFanOut settings_;
    PlotPreferencesDialog *plotPreferencesDialog_ = nullptr;
    FilterPreferencesDialog *filterPreferencesDialog_ = nullptr;
    DeviceDataProducer *producer_ = nullptr;
    DatDataWriterConsumer *datWriter_ = nullptr;
    AbfDataWriterConsumer *abfWriter_ = nullptr;
    GapFreePlotConsumer *plotConsumer_ = nullptr;
    QList<DeviceDataConsumer *> consumers_;
    QList<DataWriterConsumer *> writers_;
    // Record, Stop, the end at a disconnect and what is recording: every
    // call of the session into the recordings goes through it.
    Recorder recorder_;
    std::map<DeviceDataConsumer::Types_t, DeviceDataConsumer *> consumersByKind_;
    // Owns the recording properties the writers name their files with.
    ProtocolDockWidget *protocolDw_ = nullptr;
    PlotTab *plotTab_ = nullptr;
    Labbook *labbook_ = nullptr;
    AcquisitionInfoDockWidget *acquisitionInfoDw_ = nullptr;
    ControlsDockWidget *controlsDw_ = nullptr;
    CorvelTemperatureControlWidget *temperatureDw_ = nullptr;
    CorvelTemperatureControlLogic *temperatureLogic_ = nullptr;
    QThread *temperatureThread_ = nullptr;
    QList<QDockWidget *> docks_;
    QList<Panel_t> panels_;
    QList<QShortcut *> shortcuts_;
    windowfit::Placement_t placement_;
    // The ranges in force, for the panels made after the initial values.
    bool initialValuesSent_ = false;
    vx4cl::RangedMeasurement_t voltageRange_;
    std::vector<vx4cl::RangedMeasurement_t> currentRanges_;
    std::vector<vx4cl::RangedMeasurement_t> gpRanges_;

    uint32_t voltageChannelsNum_ = 1;
    uint32_t currentChannelsNum_ = 1;
    uint32_t gpChannelsNum_ = 0;
};

#endif
