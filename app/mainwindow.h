#ifndef VX4_APP_MAINWINDOW_H
#define VX4_APP_MAINWINDOW_H

#include <QByteArray>
#include <QList>
#include <QMainWindow>
#include <QThread>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class ConnectedSession;
class DataWriterConsumer;
class DeviceDataProducer;
class DeviceDetector;
class GapFreePlotConsumer;
class QAction;
class QCloseEvent;
class QComboBox;
class QDockWidget;
class QLabel;
class QMenu;
class QPushButton;
class QSettings;
class QShowEvent;

// The program's only top-level window. Before a connection it shows the logo,
// the menus (device-dependent entries disabled) and the "Connection" dock with
// the device box and the Connect button. It owns the device detector, which
// runs in a thread of its own for the window's life and reports the attached
// devices; the user picks one device or "All" and connects. While connected,
// the window holds the connection's ConnectedSession, which owns everything
// of the connected interface: buildConnectedGui() creates and builds it,
// teardownConnectedGui() tears it down and deletes it. The window keeps its
// menus (the session adds and removes its View and Analysis entries, the
// window enables the device-dependent ones), its layouts and the connection.
//
// Two layouts are kept apart, each saved only while the window shows it: the
// connected one (docks, tabs, sizes, floating rectangles), saved at the
// disconnect and at a close while connected and restored shortly after each
// build, and the window's own without a connection, saved at a close without
// one and restored at the start. A start that never connects thus leaves the
// connected layout as the user last left it (else the next connect lays the
// docks out as on a first start).
//
// Device box rules (onDevicesListChanged): the identifiers in the detector's
// order, then "All" when two or more are listed. The first list is taken
// inside the constructor, before the window shows. While connected to one
// device the box does not offer "All"; it returns at the disconnect. A list
// that arrives while connected refreshes the (disabled) box and keeps the
// connected entry selected; when an identifier of the connection has vanished from it, the
// window disconnects. An empty list while connected changes nothing: a device
// lost during a connection surfaces through the data producer instead.
//
// Beside the box the dock tells of attached chips that could be devices but
// that the user may not open (on Linux: no USB permission), naming the udev
// rule to install; the text goes when no such chip is left.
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

protected:
    // Saves the layout the window shows at the close, while the window and
    // its floating docks are still shown: the connected one while connected,
    // else the window's own (never in place of the connected one).
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    // Follows the window's exposure: each time it is mapped, the floating
    // docks are raised above it.
    bool eventFilter(QObject *watched, QEvent *event) override;

signals:
    void startDetecting();
    void stopDetecting();
    void startDetectingTemperatureController();
    void disconnectTemperatureController();

public slots:
    void onDevicesListChanged(std::vector<std::string> devicesList);
    // Where the chips are that could be devices but may not be opened
    // ("bus 001 device 007"); empty: none.
    void onInaccessibleDevicesChanged(std::vector<std::string> locations);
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
    // Restores the saved window state, then the stored rectangles of the
    // docks and panels that float (those that no longer lie on a screen open
    // over the window instead), and keeps the window on its screen; runs
    // from the event loop shortly after the build.
    void restoreWidgetsGeometry();
    void onAbout();
    void onSupport();
    void onDeviceInfo();

private:
    void createMenus();
    void createConnectionDock();
    void startDetector();
    // Fills the device box: the identifiers in order, then "All" when withAll and two or more are
    // listed.
    void fillDeviceBox(const std::vector<std::string> &devicesList, bool withAll);
    // Adds "All" back after a connection to one device (two or more listed).
    void offerAllDevices();
    // The identifiers the current entry stands for: that entry, or for "All"
    // every entry before it.
    std::vector<std::string> selectedDeviceIds() const;
    // The box for a failed connect; a device whose identity could not be
    // read is named (with several devices selected, all of them are).
    void showConnectError(int result, const std::vector<std::string> &ids);
    void buildConnectedGui();
    void teardownConnectedGui();
    // Enables the Advanced and Preferences entries the connected device
    // offers and applies the stored denoiser and autostop switches to it;
    // the disable stores them again.
    void enableConnectedMenus();
    void disableConnectedMenus(QSettings &settings);
    void saveUiState(QSettings &settings);
    // Restores the saved connected layout, when there is one (true): the
    // places of the docks there are, and of those not there, for when they
    // are made.
    bool restoreWindowState();
    // The settings keys of the window's saved states: the connected layout's
    // and the window's own without a connection.
    QString connectedStateKey() const;
    QString unconnectedStateKey() const;
    // A note of the Advanced menu, shown modally over the window.
    void showNote(const QString &title, const QString &text);
    // Connects a signal to a receiver on behalf of the window and remembers
    // the connection, so that the teardown removes exactly the window's own
    // connections of this connection.
    template <typename... Args> void connectOwn(Args &&...args);
    // The session's producer, plot consumer and writers (null or empty while
    // disconnected).
    DeviceDataProducer *producer() const;
    GapFreePlotConsumer *plotConsumer() const;
    QList<DataWriterConsumer *> writers() const;

    // Menus and their entries, kept for the connected interface: the window
    // enables the device-dependent entries, the session adds and removes its
    // View and Analysis entries.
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

    // The connection's interface (null while disconnected).
    std::unique_ptr<ConnectedSession> session_;
    QList<QMetaObject::Connection> ownConnections_;

    DeviceDetector *detector_ = nullptr;
    QThread detectorThread_;

    // The window's state when it was first shown, before any layout was
    // restored: the base of every connection's layout.
    QByteArray firstState_;
    // True from the moment a connection is attempted until its teardown.
    bool connected_ = false;
    // True from the close until the window shows again: the close saved the
    // layout, and a save while the window is hidden (its floating docks then
    // hidden too) must not replace it.
    bool layoutSavedAtClose_ = false;
    // The window's exposure is followed (from its first show), and whether
    // it is exposed now.
    bool watchingExposure_ = false;
    bool exposed_ = false;
    // Counts the connected interfaces built: a request queued by one
    // connection is ignored by the next.
    uint64_t connectionNumber_ = 0;
    // The identifiers given to the successful connect.
    std::vector<std::string> connectedIds_;

    QDockWidget *connectionDock_ = nullptr;
    QComboBox *deviceBox_ = nullptr;
    QPushButton *connectButton_ = nullptr;
    QLabel *accessLabel_ = nullptr;
};

#endif
