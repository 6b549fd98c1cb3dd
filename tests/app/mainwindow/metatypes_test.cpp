// Every type the program registers crosses a queued connection into a worker
// thread intact, the way the detector's list reaches the window.
#include "acquisition/devicedataconsumer.h"
#include "acquisition/labbookevent.h"
#include "app/metatypes.h"
#include "devicelib/measurement.h"

#include <gtest/gtest.h>

#include <QMetaType>
#include <QObject>
#include <QSemaphore>
#include <QStringList>
#include <QThread>
#include <QVector>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace {

// One signal for each registered type. Emitted from the test's thread to a receiver living in
// another, each is queued, and Qt can copy the argument into the event only if the type is known
// under its name.
class Sender : public QObject {
    Q_OBJECT

signals:
    void ids(std::vector<std::string> list);
    void values(QVector<double> list);
    void kind(DeviceDataConsumer::Types_t type);
    void range(vx4cl::RangedMeasurement_t range);
    // Only the pointer is copied, so the event it points to must live until the slot has run.
    void labbookEvent(LabbookEventPtr event);
};

// Lives in the worker thread; writes what each slot received as text.
class Receiver : public QObject {
    Q_OBJECT

public:
    // Called from the test's thread while the slots write in the worker, hence the lock. The text
    // stays stored and is replaced by the next delivery.
    QString take() {
        std::lock_guard<std::mutex> lock(mutex_);
        return received_;
    }
    // Released once per slot call, so one acquire waits for exactly one delivery.
    QSemaphore delivered;

public slots:
    void onIds(std::vector<std::string> list) {
        QStringList texts;
        for (const std::string &id : list) {
            texts << QString::fromStdString(id);
        }
        record(texts.join(','));
    }
    void onValues(QVector<double> list) {
        QStringList texts;
        for (double v : list) {
            texts << QString::number(v);
        }
        record(texts.join(','));
    }
    void onKind(DeviceDataConsumer::Types_t type) { record(QString::number(static_cast<int>(type))); }
    void onRange(vx4cl::RangedMeasurement_t range) {
        record(QStringLiteral("%1 %2 %3 %4 %5")
                   .arg(range.min)
                   .arg(range.max)
                   .arg(range.step)
                   .arg(range.prefix)
                   .arg(QString::fromStdString(range.unit)));
    }
    void onEvent(LabbookEventPtr event) { record(QString::number(event->type)); }

private:
    void record(const QString &text) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Compares the running thread with the one the receiver lives in. A slot called
            // directly by the emitter would store "wrong thread" and fail the comparison, even
            // with an intact value.
            received_ = QThread::currentThread() == thread() ? text : QStringLiteral("wrong thread");
        }
        // Comes after the text is stored, so a test that has acquired the semaphore reads the new
        // text and not the previous one.
        delivered.release();
    }

    std::mutex mutex_;
    QString received_;
};

TEST(MetaTypes, EveryRegisteredTypeCrossesAQueuedConnection) {
    registerMetaTypes();

    QThread worker;
    Receiver receiver;
    // Done before any signal is emitted: the default connection type picks direct or queued at
    // each emit by the receiver's thread.
    receiver.moveToThread(&worker);
    worker.start();
    Sender sender;
    QObject::connect(&sender, &Sender::ids, &receiver, &Receiver::onIds);
    QObject::connect(&sender, &Sender::values, &receiver, &Receiver::onValues);
    QObject::connect(&sender, &Sender::kind, &receiver, &Receiver::onKind);
    QObject::connect(&sender, &Sender::range, &receiver, &Receiver::onRange);
    QObject::connect(&sender, &Sender::labbookEvent, &receiver, &Receiver::onEvent);

    // Declared outside the loop so that it outlives the queued delivery of its address. Its 7 is
    // what the slot reports as the type.
    LabbookEvent labbookEvent(7);
    const struct {
        const char *name;
        std::function<void()> emitIt;
        QString expected;
    } cases[] = {
        {"device identifiers",
         [&] {
             emit sender.ids({"SIM00001", "SIM00002"});
         },
         "SIM00001,SIM00002"},
        {"doubles",
         [&] {
             emit sender.values({0.5, -2.0});
         },
         "0.5,-2"},
        {"consumer kind", [&] { emit sender.kind(DeviceDataConsumer::Spectrum); }, "7"},
        {"range",
         [&] {
             emit sender.range({-200.0, 200.0, 0.5, 1, "A"});
         },
         "-200 200 0.5 1 A"},
        {"labbook event", [&] { emit sender.labbookEvent(&labbookEvent); }, "7"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        c.emitIt();
        // Bounds a lost delivery only.
        ASSERT_TRUE(receiver.delivered.tryAcquire(1, 10000));
        EXPECT_EQ(receiver.take(), c.expected);
    }

    // quit() only asks the event loop to end; wait() blocks until the thread has finished, which
    // must happen before the QThread object is destroyed.
    worker.quit();
    worker.wait();
}

TEST(MetaTypes, NamesAreKnownAsWritten) {
    registerMetaTypes();
    // Each registered name, and the name a signal declares the type with.
    const struct {
        const char *registered;
        const char *declared;
    } cases[] = {
        {"std::vector <std::string>", "std::vector<std::string>"},
        {"QVector <double>", "QVector<double>"},
        {"DeviceDataConsumer::Types_t", "DeviceDataConsumer::Types_t"},
        {"vx4cl::RangedMeasurement_t", "vx4cl::RangedMeasurement_t"},
        {"LabbookEventPtr", "LabbookEvent*"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.registered);
        // Needed beside the comparison below: two unknown names would both give UnknownType and
        // count as equal.
        EXPECT_NE(QMetaType::type(c.registered), QMetaType::UnknownType);
        EXPECT_EQ(QMetaType::type(c.registered), QMetaType::type(c.declared));
    }
}

} // namespace

#include "metatypes_test.moc"
