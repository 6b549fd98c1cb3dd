#ifndef VX4_APP_MAINWINDOW_H
#define VX4_APP_MAINWINDOW_H

#include <QList>
#include <QMainWindow>
#include <QThread>

#include <cstdint>
#include <string>
#include <vector>

class AbfDataWriterConsumer;
class AcquisitionInfoDockWidget;
class DatDataWriterConsumer;
class DataWriterConsumer;
class DeviceDataConsumer;
class DeviceDataProducer;
class DeviceDetector;
class FilterPreferencesDialog;
class GapFreePlotConsumer;
class Labbook;
class PlotPreferencesDialog;
class PlotTab;
class RecordSettingsDialog;
class QAction;
class QComboBox;
class QDockWidget;
class QMenu;
class QPushButton;
class QShortcut;

// The program's only top-level window. Before a connection it shows the logo,
// the menus (device-dependent entries disabled) and the "Connection" dock with
// the device box and the Connect button. It owns the device detector, which
// runs in a thread of its own for the window's life and reports the attached
// devices; the user picks one device or "All" and connects. While connected,
// the window owns everything of the connected interface, which
// buildConnectedGui() creates and teardownConnectedGui() deletes.
//
// Device box rules (onDevicesListChanged): the identifiers in the detector's
// order, then "All" when two or more are listed. A list that arrives while
// connected refreshes the (disabled) box and keeps the connected entry
// selected; when an identifier of the connection has vanished from it, the
// window disconnects. An empty list while connected changes nothing: a device
// lost during a connection surfaces through the data producer instead.
//
// GUI thread only; the detector's signals arrive queued.
class MainWindow : public QMainWindow {
    Q_OBJECT
    friend class ConnectedGuiTestAccess;

public:
    explicit MainWindow(QWidget *parent = nullptr);
    // Ends the detector thread first, then tears down and disconnects a
    // connection that is still open.
    ~MainWindow() override;

signals:
    void startDetecting();
    void stopDetecting();
    void startDetectingTemperatureController();
    void disconnectTemperatureController();

public slots:
    void onDevicesListChanged(std::vector<std::string> devicesList);
    // true: connect the selected device (or every listed one for "All");
    // false: tear down and disconnect (only resets the button when not
    // connected).
    void onConnect(bool flag);

private slots:
    void onFilterPreferences();
    void onPlotPreferences();
    // Resets the device's logic (Advanced > Reset > Apply and the producer's
    // request after a lost connection).
    void onResetFpga();
    void onResetCompensations();
    void onFrontEndResetDenoiserEnabled(bool on);
    void onDigitalOffsetCompensationAutostop(bool on);
    // Restarts every device of an "All" connection together, so that their
    // samples stay aligned.
    void onSynchronizeParallelDevices();
    // Applies the stored geometries and window state of this connection's
    // widgets; runs from the event loop shortly after the build.
    void restoreWidgetsGeometry();
    void onAbout();
    void onSupport();
    void onDeviceInfo();

private:
    void createMenus();
    void createConnectionDock();
    void startDetector();
    // Fills the device box with the identifiers and, for two or more, "All".
    void fillDeviceBox(const std::vector<std::string> &devicesList);
    // The identifiers the current entry stands for: that entry, or for "All"
    // every entry before it.
    std::vector<std::string> selectedDeviceIds() const;
    void buildConnectedGui();
    void teardownConnectedGui();
    // Reads the device's rates and ranges once and hands them to every
    // receiver that needs them before data flows.
    void pushInitialValues();
    void addDocksToViewMenu();
    // The connection's keyboard shortcuts, window-wide, kept in shortcuts_.
    void createShortcuts();
    void saveUiState();
    // A note of the Advanced menu, shown modally over the window.
    void showNote(const QString &title, const QString &text);
    // Connects a signal to a receiver on behalf of the window and remembers
    // the connection, so that the teardown removes exactly the window's own
    // connections of this connection.
    template <typename... Args> void connectOwn(Args &&...args);

    // Menus and their entries, kept for the connected interface, which
    // enables and fills them.
    QMenu *viewMenu_ = nullptr;
    QMenu *analysisMenu_ = nullptr;
    QMenu *histogramMenu_ = nullptr;
    QMenu *eventDetectionMenu_ = nullptr;
    QMenu *spectrumMenu_ = nullptr;
    QMenu *ivGraphMenu_ = nullptr;
    QMenu *advancedMenu_ = nullptr;
    QMenu *resetMenu_ = nullptr;
    QMenu *frontEndResetDenoiserMenu_ = nullptr;
    QMenu *preferencesMenu_ = nullptr;
    QMenu *helpMenu_ = nullptr;
    QAction *resetFpgaAction_ = nullptr;
    QAction *resetHelpAction_ = nullptr;
    QAction *resetCompensationsAction_ = nullptr;
    QAction *denoiserEnableAction_ = nullptr;
    QAction *denoiserNoteAction_ = nullptr;
    QAction *compensationAutostopAction_ = nullptr;
    QAction *synchronizeDevicesAction_ = nullptr;
    QAction *plotPreferencesAction_ = nullptr;
    QAction *filterPreferencesAction_ = nullptr;
    QAction *aboutAction_ = nullptr;
    QAction *deviceInfoAction_ = nullptr;
    QAction *supportAction_ = nullptr;

    FilterPreferencesDialog *filterPreferencesDialog_ = nullptr;
    PlotPreferencesDialog *plotPreferencesDialog_ = nullptr;

    // The connected interface (all null or empty while disconnected).
    DeviceDataProducer *producer_ = nullptr;
    DatDataWriterConsumer *datWriter_ = nullptr;
    AbfDataWriterConsumer *abfWriter_ = nullptr;
    GapFreePlotConsumer *plotConsumer_ = nullptr;
    // Every consumer in creation order, and the recording writers (raw first).
    QList<DeviceDataConsumer *> consumers_;
    QList<DataWriterConsumer *> writers_;
    // Until the protocol dock exists, which will own it, the window keeps the
    // dialog that names the recording files.
    RecordSettingsDialog *recordSettingsDialog_ = nullptr;
    PlotTab *plotTab_ = nullptr;
    Labbook *labbook_ = nullptr;
    AcquisitionInfoDockWidget *acquisitionInfoDw_ = nullptr;
    // Every dock of the connection in creation order.
    QList<QDockWidget *> docks_;
    QList<QMetaObject::Connection> ownConnections_;
    QList<QShortcut *> shortcuts_;

    DeviceDetector *detector_ = nullptr;
    QThread detectorThread_;

    // True from the moment a connection is attempted until its teardown.
    bool connected_ = false;
    // The identifiers given to the successful connect.
    std::vector<std::string> connectedIds_;

    QDockWidget *connectionDock_ = nullptr;
    QComboBox *deviceBox_ = nullptr;
    QPushButton *connectButton_ = nullptr;

    uint32_t voltageChannelsNum_ = 1;
    uint32_t currentChannelsNum_ = 1;
    uint32_t gpChannelsNum_ = 0;
};

#endif
