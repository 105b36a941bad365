// Error texts of the three code families and the warning box that shows them.
#include "ui/ErrorManager.h"
#include "support/GuiTestEnvironment.h"
#include "ui/ErrorTexts.h"
#include "ui/SupportContact.h"

#include <QDir>
#include <QSettings>
#include <QtTest>

#include <memory>

// Checks the texts for device error codes, protocol start statuses and protocol list errors, and
// the warning they raise. The data-driven tests take rows of a number and its expected text from
// the matching _data slot; the others use fixed values. Constructing an ErrorManager is enough to
// raise the warning, which the tests then read from env->warnings. That list is shared by the
// whole class, so the counts compared here rely on init() resetting the environment before each
// test function and each data row.
class ErrorManagerTest : public QObject {
    Q_OBJECT

private slots:
    // Runs once before the first test, when QTEST_MAIN has already made the application object.
    // env is null until then, so nothing may use it earlier.
    void initTestCase() { env = std::make_unique<tavu_test::GuiTestEnvironment>(); }
    // QtTest calls this again before each data row, so a warning raised by one row is not counted
    // in the next.
    void init() { env->reset(); }

    // QtTest pairs this slot by name with the one without the suffix. It runs first, and each
    // newRow() becomes one call of the test. If just one of the two is renamed, the QFETCH lines
    // find no data.
    void everyDeviceCodeHasItsMessageAndHint_data();
    void everyDeviceCodeHasItsMessageAndHint();
    void codesOutsideTheTableShowAFullStopAlone();
    void boxTextJoinsMessageAndHint();
    void protocolStatuses_data();
    void protocolStatuses();
    void protocolListErrors_data();
    void protocolListErrors();
    void supportAddressIsASetting();
    void warningBoxIsTitledWithTheProgramName();

private:
    // Owned here for the whole run. Its homePath() is also the folder on which the protocol paths
    // of protocolListErrors() must stand.
    std::unique_ptr<tavu_test::GuiTestEnvironment> env;
};

// One row per code, named by its hex value, so a failure report names the code and a single row
// can be run by that name. A new device code needs a row here with its message and hint.
void ErrorManagerTest::everyDeviceCodeHasItsMessageAndHint_data()
{
    // The code travels as a plain uint, a type that Qt's test columns know without registration.
    // The test casts it back to ErrorCodes_t.
    QTest::addColumn<uint>("code");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("hint");
    // The default address and not the current setting: the rows are built before init() runs for
    // this test but compared after it, when the setting is back at its default.
    const QString address = SupportContact::defaultAddress();
    // The hint that many rows share word for word. A change here changes the expected hint of each
    // row that streams it, from the EEPROM connection codes to the unknown error.
    const QString restart = QStringLiteral("Try to unplug and replug the device and restart TAVU.");
    // Success has the word NONE as both message and hint, not empty strings. Joining this pair
    // gives an empty text, and no box is shown.
    QTest::newRow("0x00000") << static_cast<uint>(0x00000u) << QString("NONE") << QString("NONE");
    // A null QString as the hint means that there is no advice. The box then shows the message
    // closed by a full stop: "No devices detected."
    QTest::newRow("0x10001") << static_cast<uint>(0x10001u) << QString("No devices detected")
                             << QString();
    // The + operators bind tighter than <<, so the pieces join into one hint before they reach the
    // row. Each row must stream exactly three values, in the order of the columns.
    QTest::newRow("0x10002") << static_cast<uint>(0x10002u) << QString("Devices detection failed")
                             << QString("If any device is connected try restarting ")
            + QString("TAVU") + QString(".");
    QTest::newRow("0x10003") << static_cast<uint>(0x10003u)
                             << QString("The requested device is not found")
                             << QString("Please, close ") + QString("TAVU")
            + QString(", unplug and replug the device and restart ") + QString("TAVU")
            + QString(".");
    QTest::newRow("0x20001") << static_cast<uint>(0x20001u)
                             << QString("Connection to device EEPROM failed") << restart;
    // This code has the same message and hint as 0x20001, so the text in the box does not tell the
    // two apart.
    QTest::newRow("0x20002") << static_cast<uint>(0x20002u)
                             << QString("Connection to device EEPROM failed") << restart;
    QTest::newRow("0x20003") << static_cast<uint>(0x20003u)
                             << QString("Disconnection from device EEPROM failed") << restart;
    QTest::newRow("0x20004") << static_cast<uint>(0x20004u)
                             << QString("Not connected to device EEPROM") << restart;
    QTest::newRow("0x20005") << static_cast<uint>(0x20005u)
                             << QString("Read from device EEPROM failed") << restart;
    QTest::newRow("0x20006") << static_cast<uint>(0x20006u)
                             << QString("Write to device EEPROM failed") << restart;
    QTest::newRow("0x20007") << static_cast<uint>(0x20007u)
                             << QString("Device EEPROM not recognized")
                             << QString("This device probably is not usable with ")
            + QString("TAVU") + QString(".");
    QTest::newRow("0x20008") << static_cast<uint>(0x20008u)
                             << QString("Trying to write to invalid EEPROM address")
                             << QString("Please try again or write to ") + address
            + QString(" for support.");
    QTest::newRow("0x30001") << static_cast<uint>(
        0x30001u) << QString("Device type not controllable with ") + QString("TAVU") + QString(".")
                             << QString("Check the device info in \"?\" menu and\ncontact ")
            + address + QString(" to know\nwhich software you should use with your device.");
    QTest::newRow("0x30002") << static_cast<uint>(0x30002u) << QString("Device already connected")
                             << QString();
    QTest::newRow("0x30003") << static_cast<uint>(0x30003u) << QString("Device not connected")
                             << QString();
    QTest::newRow("0x30004") << static_cast<uint>(0x30004u)
                             << QString("Connection to device failed") << restart;
    QTest::newRow("0x30005") << static_cast<uint>(0x30005u) << QString("Ftdi configuration failed")
                             << restart;
    QTest::newRow("0x30006") << static_cast<uint>(0x30006u) << QString("Device ping failed")
                             << QString("Try to unplug and replug the device and restart Travik.");
    QTest::newRow("0x30007") << static_cast<uint>(0x30007u) << QString("Device FW reset failed")
                             << QString("Try to unplug and replug the device and restart Travik.");
    QTest::newRow("0x30008") << static_cast<uint>(0x30008u) << QString("Device HW reset failed")
                             << QString("Try to unplug and replug the device and restart Travik.");
    QTest::newRow("0x30009") << static_cast<uint>(0x30009u)
                             << QString("Disconnection from device failed") << restart;
    QTest::newRow("0x3000A") << static_cast<uint>(0x3000Au)
                             << QString("Failed to load amplifier's FW")
                             << QString("Please, contact ") + address
            + QString(" for support, telling that you are using\n") + QString("TAVU")
            + QString(", and reporting this problem together with the S/N of the amplifier.");
    QTest::newRow("0x3000B")
        << static_cast<uint>(0x3000Bu)
        << QString("The amplifier's FW version is not compatible with this SW")
        << QString(
               "You can upgrade the amplifier's FW by clicking Upgrade FW in the Advanced menu.");
    QTest::newRow("0x3000C")
        << static_cast<uint>(0x3000Cu)
        << QString(
               "The amplifier's FW version is already up to date or the new FW is not available")
        << QString("This device's FW cannot be upgraded with the current SW version.");
    QTest::newRow("0x3000D") << static_cast<uint>(0x3000Du)
                             << QString("The amplifier's FW was not found")
                             << QString("If you need to upgrade your device's FW please contact ")
            + address
            + QString(" for more information\non the available FW versions for your device.");
    QTest::newRow("0x3000E")
        << static_cast<uint>(0x3000Eu) << QString("The amplifier's FW upgrade procedure failed")
        << QString("Please try again. If this is not your first attempt please contact ") + address
            + QString(".");
    QTest::newRow("0x40001") << static_cast<uint>(0x40001u)
                             << QString("Failed to send message to the device") << restart;
    QTest::newRow("0x40002") << static_cast<uint>(0x40002u) << QString("Command not implemented")
                             << QString("The command won't be issued");
    QTest::newRow("0x40003") << static_cast<uint>(0x40003u)
                             << QString("Value out of range for the device")
                             << QString("The command won't be issued");
    QTest::newRow("0x40004") << static_cast<uint>(0x40004u)
                             << QString("Trying to issue a command with an unchanged value")
                             << QString("The command won't be issued");
    QTest::newRow("0x40005") << static_cast<uint>(0x40005u)
                             << QString("The protocol has an invalid loop")
                             << QString("Try to rearrange the loop items in the protocol");
    QTest::newRow("0x40006") << static_cast<uint>(0x40006u) << QString("No data available")
                             << QString();
    QTest::newRow("0x40007") << static_cast<uint>(0x40007u)
                             << QString("Header packet received more than once")
                             << QString("Ignoring subsequent headers");
    QTest::newRow("0x40008") << static_cast<uint>(0x40008u)
                             << QString("Tail packet received more than once")
                             << QString("Ignoring subsequent tails");
    QTest::newRow("0x40009") << static_cast<uint>(0x40009u) << QString("Received ill formed packet")
                             << QString("Ignoring the data contained within");
    QTest::newRow("0x4000A") << static_cast<uint>(
        0x4000Au) << QString("Traying to perform an operation in an invalid clamping modality")
                             << QString("Try changing clamping modality");
    // 0x4000B is left out between this code and 0x4000A. codesOutsideTheTableShowAFullStopAlone()
    // expects empty texts for it, so giving it a text means adding a row here and taking it out of
    // that test.
    QTest::newRow("0x4000C") << static_cast<uint>(0x4000Cu)
                             << QString("Trying to an unavailable compensation")
                             << QString("The command won't be issued");
    QTest::newRow("0x4000D")
        << static_cast<uint>(0x4000Du)
        << QString("Cannot do the offset recalibration and the liquid junction compensation at the "
                   "same time")
        << QString("Stop the execution of one of the two before starting the other");
    // This group starts at 0, as do the 0x7 and 0x8 groups. The 0x1 group starts at 1, and 0x10000
    // counts as a code outside the table.
    QTest::newRow("0x50000") << static_cast<uint>(0x50000u)
                             << QString("This feature is not implemented for the current device")
                             << QString("The command won't be issued");
    QTest::newRow("0x50001") << static_cast<uint>(0x50001u)
                             << QString("No upgrades available for the current device")
                             << QString();
    QTest::newRow("0x70000") << static_cast<uint>(0x70000u)
                             << QString("Failed to initialize the memory needed by the software")
                             << QString("Try to restart ") + QString("TAVU")
            + QString(
                ". If the problem persists consider restarting the computer or using another PC.");
    QTest::newRow("0x80000")
        << static_cast<uint>(0x80000u) << QString("Calibration directory missing")
        << QString("Please copy all the calibration files as explained after the purchase");
    QTest::newRow("0x80001")
        << static_cast<uint>(0x80001u) << QString("Calibration mapping file missing")
        << QString("Please copy all the calibration files as explained after the purchase");
    // The two adjacent literals form one string, with the line break between the two sentences.
    // The address ends the hint, with no full stop after it.
    QTest::newRow("0x80002") << static_cast<uint>(0x80002u)
                             << QString("Calibration mapping file corrupted")
                             << QString("Please copy all the calibration files as explained after "
                                        "the purchase.\nIf the problem persists, contact ")
            + address;
    // Same message and hint as 0x80002; the code alone differs.
    QTest::newRow("0x80003") << static_cast<uint>(0x80003u)
                             << QString("Calibration mapping file corrupted")
                             << QString("Please copy all the calibration files as explained after "
                                        "the purchase.\nIf the problem persists, contact ")
            + address;
    QTest::newRow("0x80004")
        << static_cast<uint>(0x80004u) << QString("Calibration file missing")
        << QString("Please copy all the calibration files as explained after the purchase");
    QTest::newRow("0x80005") << static_cast<uint>(0x80005u)
                             << QString("Calibration loading procedure failed")
                             << QString("Please copy all the calibration files as explained after "
                                        "the purchase.\nIf the problem persists, contact ")
            + address;
    QTest::newRow("0x80006") << static_cast<uint>(0x80006u)
                             << QString("Calibrations not loaded yet") << QString();
    QTest::newRow("0x80007") << static_cast<uint>(0x80007u)
                             << QString("Wrong numbering of the caliration mapping file")
                             << QString("Please copy all the calibration files as explained after "
                                        "the purchase.\nIf the problem persists, contact ")
            + address;
    // This is 0x4000B with the top bit set, yet the two are separate codes: this one has texts,
    // 0x4000B has none. The message equals that of 0x40003, but the hint says that the value was
    // clipped, not that the command is withheld. The u suffix and the uint column keep the top bit
    // out of a sign.
    QTest::newRow("0x8004000B") << static_cast<uint>(0x8004000Bu)
                                << QString("Value out of range for the device")
                                << QString("The value has been clipped");
    // The unknown error is an entry of its own, not a fallback: codes missing from the table give
    // empty texts instead of this message.
    QTest::newRow("0xFFFFFFFF") << static_cast<uint>(0xFFFFFFFFu) << QString("Unknown error")
                                << restart;
}

// Checks a row on two levels: first the two lookups, then the text of a box raised from the same
// code. A failure in the lookups points to the table, one in the last compare to the joining of
// the texts.
void ErrorManagerTest::everyDeviceCodeHasItsMessageAndHint()
{
    QFETCH(uint, code);
    QFETCH(QString, message);
    QFETCH(QString, hint);
    // The cast also picks the ErrorManager constructor for device codes; the class can be built
    // from protocol statuses, list errors and plain texts as well.
    const auto value = static_cast<ErrorCodes_t>(code);
    QCOMPARE(ErrorTexts::deviceErrorMessage(value), message);
    QCOMPARE(ErrorTexts::deviceErrorHint(value), hint);

    // The box shows exactly the composed text, and nothing for success.
    ErrorManager shown(value);
    // The branch goes by the code and not by an empty message, because the texts for success are
    // the word NONE and so are not empty.
    if (code == 0) {
        // QCOMPARE wants both sides to have one type, so the expected count is written as
        // std::size_t.
        QCOMPARE(env->warnings.size(), std::size_t(0));
    } else {
        // The count is checked before the element is read. A failed QCOMPARE returns from the
        // slot, so warnings[0] is not reached when the list is empty.
        QCOMPARE(env->warnings.size(), std::size_t(1));
        // The hint decides the form. Code 0x40006 has none and gives "No data available."; code
        // 0x40002 has one and gives "Command not implemented:" with "The command won't be issued"
        // on the next line.
        QCOMPARE(env->warnings[0].text, hint.isEmpty() ? message + "." : message + ":\n" + hint);
    }
}

// A code without an entry still raises a box. Its message and hint are both empty, so the form
// without a hint applies, and an empty message plus a full stop leaves the full stop alone.
void ErrorManagerTest::codesOutsideTheTableShowAFullStopAlone()
{
    // Values at the edges of the table: 0x4000B is a gap inside a group, 0x4000E and 0x80008
    // follow the last entry of theirs, 0x10000 comes before the first one, and 0x8004000A is just
    // below 0x8004000B. 0x12345 is far from any entry.
    for (uint code : {0x4000Bu, 0x4000Eu, 0x10000u, 0x12345u, 0x80008u, 0x8004000Au}) {
        const auto value = static_cast<ErrorCodes_t>(code);
        QVERIFY(ErrorTexts::deviceErrorMessage(value).isEmpty());
        QVERIFY(ErrorTexts::deviceErrorHint(value).isEmpty());
        // init() runs once for this function, not for each pass of the loop. Without this line the
        // second code would find two warnings and fail the count.
        env->warnings.clear();
        ErrorManager shown(value);
        QCOMPARE(env->warnings.size(), std::size_t(1));
        QCOMPARE(env->warnings[0].text, QString("."));
    }
}

// Tests the joining rule on given strings, without the code table, and then the constructor that
// takes a message and a hint directly.
void ErrorManagerTest::boxTextJoinsMessageAndHint()
{
    QCOMPARE(
        ErrorTexts::boxText("No devices detected", QString()), QString("No devices detected."));
    QCOMPARE(ErrorTexts::boxText("The protocol has an invalid loop",
                 "Try to rearrange the loop items in the protocol"),
        QString(
            "The protocol has an invalid loop:\nTry to rearrange the loop items in the protocol"));
    // The pair that stands for success has to come out empty. By the plain joining rule it would
    // read "NONE:" with a second "NONE" below it.
    QVERIFY(ErrorTexts::boxText("NONE", "NONE").isEmpty());
    // Two empty parts are not taken for success: they give a text, and so a box, with the full
    // stop alone.
    QCOMPARE(ErrorTexts::boxText(QString(), QString()), QString("."));

    // boxText() merely composes a text and raises nothing, so this is the first warning of the
    // function and the count must be 1.
    ErrorManager given("Recording to file not possible", "No channel checked for recording");
    QCOMPARE(env->warnings.size(), std::size_t(1));
    QCOMPARE(env->warnings[0].text,
        QString("Recording to file not possible:\nNo channel checked for recording"));
}

// The rows hold the whole text of the box and not its two parts, so each of them checks the
// joining as well as the wording.
void ErrorManagerTest::protocolStatuses_data()
{
    QTest::addColumn<uint>("status");
    QTest::addColumn<QString>("shown"); // empty: no box
    // The message already joined to its separator, so the rows below add just the hint. Being a
    // QString, it also turns each sum with a literal into a QString.
    const QString refused = "Couldn't start the selected protocol:\n";
    QTest::newRow("0 started") << 0u << QString();
    QTest::newRow("1") << 1u
                       << refused + "A sequence requires more protocol items than are available.";
    QTest::newRow("2") << 2u << refused + "Two sequences are overlapped.";
    QTest::newRow("3") << 3u << refused + "Protocol items found after an infinite sequence.";
    QTest::newRow("4") << 4u << refused + "Too many protocol items for this device.";
    QTest::newRow("5") << 5u << refused + "No protocol items found for this device.";
    QTest::newRow("6") << 6u << refused + "The stimulus value is too high.";
    QTest::newRow("7") << 7u << refused + "The stimulus value is too low.";
    QTest::newRow("8") << 8u << refused + "The duration of one protocol items is too low.";
    QTest::newRow("9") << 9u
                       << refused
            + "The protocol was not processed correctly.\nPlease try again or write to "
            + SupportContact::defaultAddress() + " for support.";
    // This status has a message without a hint, so it does not start with the common refusal, and
    // its full stop comes from the joining.
    QTest::newRow("10 inhibited") << 10u << QString("The selected protocol is inhibited.");
    // The first number past the listed statuses. It behaves like a device code outside the table.
    QTest::newRow("11") << 11u << QString(".");
}

void ErrorManagerTest::protocolStatuses()
{
    QFETCH(uint, status);
    QFETCH(QString, shown);
    // The cast names the code family. The families reuse the same small numbers: 2 means
    // overlapped sequences as a status but no selected protocol as a list error.
    ErrorManager box(static_cast<ProtocolApplicationStatus_t>(status));
    if (shown.isEmpty()) {
        QCOMPARE(env->warnings.size(), std::size_t(0));
        // The absence of a box is not the whole check: the lookups must give the NONE pair for
        // success. They take the plain number here, whereas the device lookups take the enum type.
        QCOMPARE(ErrorTexts::protocolStatusMessage(status), QString("NONE"));
        QCOMPARE(ErrorTexts::protocolStatusHint(status), QString("NONE"));
    } else {
        QCOMPARE(env->warnings.size(), std::size_t(1));
        QCOMPARE(env->warnings[0].text, shown);
    }
}

// Some expected texts hold full paths, so they are built at run time. The temporary home folder
// must already be in place when this slot runs, which is after initTestCase() but before the
// init() of the first row.
void ErrorManagerTest::protocolListErrors_data()
{
    QTest::addColumn<uint>("error");
    QTest::addColumn<QString>("shown");
    // Paths are absolute under the temporary home folder, with '/'.
    const QString protocols = QDir::homePath() + "/TAVU/Protocols/";
    // Makes the hint for a protocol file from its base name: "vhold0" gives the path of
    // vhold0.yaml in the protocols folder. It holds protocols by reference, so it must not be used
    // after this function ends.
    auto missing = [&protocols](const QString& base) {
        return "Check that the file " + protocols + base
            + ".yaml exists.\nIf it doesn't please copy it from Protocols folder within TAVU "
              "installation path.";
    };
    QTest::newRow("0") << 0u << QString();
    QTest::newRow("1")
        << 1u
        << QString("Couldn't create protocol:\nA protocol with the same name already exists.\n"
                   "Please select unique names for new protocols.");
    QTest::newRow("2") << 2u << QString("No protocol selected.");
    QTest::newRow("3") << 3u
                       << "Failed to load protocol for liquid junction compensation:\n"
            + missing("vhold0");
    QTest::newRow("4") << 4u
                       << "Failed to load protocol for resting potential:\n" + missing("ihold0");
    // The path stands in the middle of another sentence here, so missing() does not fit and the
    // hint is put together in place.
    QTest::newRow("5") << 5u
                       << "Failed to load last executed protocol:\nIt is possible that the file "
            + protocols + "last protocol.yaml was not correctly saved during the last execution.";
    // The path is part of the message here, before the colon, and not of the hint.
    QTest::newRow("6") << 6u
                       << "No file protocols from last TAVU execution " + protocols
            + "last.yaml found:\nLoading default protocols.";
    QTest::newRow("7") << 7u
                       << "Failed to load the file of deafult protocols:\n" + missing("default");
    QTest::newRow("8") << 8u << QString(".");
}

void ErrorManagerTest::protocolListErrors()
{
    QFETCH(uint, error);
    QFETCH(QString, shown);
    // The expected paths come from QDir::homePath(). If that were the user's real folder, the
    // expected and the shown path could still agree, so the folder itself is checked before the
    // box.
    QVERIFY(QDir::homePath() == env->homePath());
    ErrorManager box(static_cast<ProtocolListError_t>(error));
    if (shown.isEmpty()) {
        QCOMPARE(env->warnings.size(), std::size_t(0));
    } else {
        QCOMPARE(env->warnings.size(), std::size_t(1));
        QCOMPARE(env->warnings[0].text, shown);
    }
}

// Hints are composed with the address stored at the time of the call. A new setting therefore
// shows in the next hint without a restart.
void ErrorManagerTest::supportAddressIsASetting()
{
    QCOMPARE(SupportContact::address(), SupportContact::defaultAddress());
    // The unnamed QSettings object lives until the end of this statement. Other QSettings objects
    // of the same process see the new value at once.
    QSettings().setValue(SupportContact::settingsKey(), "help@lab.example");
    QCOMPARE(SupportContact::address(), QString("help@lab.example"));
    // The two hints have the address in different places, this one right before the closing full
    // stop and the next one between two line breaks, so both ways of inserting it are covered.
    QVERIFY(ErrorTexts::deviceErrorHint(ErrorFwUpgradeFailed)
                .endsWith("please contact help@lab.example."));
    QVERIFY(ErrorTexts::deviceErrorHint(ErrorDeviceTypeNotRecognized)
                .contains("\ncontact help@lab.example to know\n"));
}

void ErrorManagerTest::warningBoxIsTitledWithTheProgramName()
{
    ErrorManager box(ErrorDeviceTypeNotRecognized);
    QCOMPARE(env->warnings.size(), std::size_t(1));
    QCOMPARE(env->warnings[0].title, QString("TAVU"));
    // Comparing the start alone leaves the address and the end of the hint to the data-driven
    // test. The message brings its own full stop, and the joining puts the colon after it.
    QVERIFY(env->warnings[0].text.startsWith(
        "Device type not controllable with TAVU.:\nCheck the device info"));
    // Constructing the manager raises the warning but must not leave the manager itself on screen
    // as a second window.
    QVERIFY(!box.isVisible());
}

// Makes a main() with the application object that widgets need. The .moc file is included below
// because a class with Q_OBJECT in a .cpp file needs its generated code in the same file.
QTEST_MAIN(ErrorManagerTest)
#include "ErrorManagerTest.moc"
