// Pictures of the menu-bar window for a look: light and dark, locked and unlocked, keyboard
// mode, a device whose lock failed. Written to <build>/screenshots, and each measured for what
// it is there to show: text that reads on its background, and the row that the state changes
// drawn differently.

#include "app/DeviceList.h"
#include "tests/app/MenuFixture.h"

#include <QDir>
#include <QImage>

namespace {

using enginetest::mono;
using enginetest::none;
using enginetest::stereo;

// Six names, two titles and the footer in a colour that reads: far more pixels of text contrast
// than a window whose text vanished into its background (a few stray ones) would have.
constexpr int kLegibleTextPixels = 1500;

class Screenshots : public apptest::MenuTest {
protected:
    void SetUp() override
    {
        addDevice("alsa_card.pci-0000_00_1f.3", "Built-in Audio", mono, stereo);
        headphones_ = addDevice("bluez_card.00_1B_66_AA_BB_CC", "WH-1000XM4", mono, stereo);
        addDevice("alsa_card.usb-Focusrite_Scarlett", "Scarlett 2i2 USB", stereo, stereo);
        addDevice("alsa_card.pci-0000_01_00.1", "HDMI / DisplayPort", none, stereo);
        addDevice("alsa_card.usb-Blue_Yeti", "Yeti Stereo Microphone", stereo, none);
        addDevice("alsa_card.pci-0000_0b_00.6", "Family 17h/19h HD Audio Controller Analog Stereo", none, stereo);
        start();
        view_->setAutoFillBackground(true);
        QDir().mkpath(QStringLiteral(TAVIMOR_SCREENSHOT_DIR));
    }

    // Saves the picture; its text stands out from the window's background as text must.
    void save(const char* name, const QPalette& palette)
    {
        view_->setPalette(palette);
        view_->refresh();
        view_->adjustSize();
        const QImage image = view_->grab().toImage();
        const QString path = QStringLiteral(TAVIMOR_SCREENSHOT_DIR "/") + QLatin1String(name) + QStringLiteral(".png");
        EXPECT_TRUE(image.save(path)) << path.toStdString();
        EXPECT_EQ(image.width(), 250 * int(image.devicePixelRatio()));
        EXPECT_GE(apptest::pixelsStandingOut(image, palette.color(QPalette::Window), 4.5), kLegibleTextPixels) << name;
    }

    // One row as the last picture drew it.
    QImage rowPicture(DeviceType type, const char* label) const
    {
        return row(type, QString::fromUtf8(label))->grab().toImage();
    }

    AudioObjectID headphones_ = 0;
};

TEST_F(Screenshots, LightAndDarkLockedAndUnlockedKeyboardModeAndAFailedLock)
{
    const char* const headphones = "WH-1000XM4";
    save("menu-light-unlocked", apptest::lightPalette());
    save("menu-dark-unlocked", apptest::darkPalette());
    const QImage unlocked = rowPicture(DeviceType::output, headphones);

    manager_->lockDevice(DeviceType::output, headphones_);
    settle();
    save("menu-light-locked", apptest::lightPalette());
    save("menu-dark-locked", apptest::darkPalette());
    const QImage locked = rowPicture(DeviceType::output, headphones);
    EXPECT_NE(locked, unlocked) << "the lock does not show";

    controller_->setKeyboardSelectionType(DeviceType::output);
    save("menu-light-keyboard", apptest::lightPalette());
    save("menu-dark-keyboard", apptest::darkPalette());
    EXPECT_NE(rowPicture(DeviceType::output, headphones), locked) << "keyboard mode does not show";

    controller_->setKeyboardSelectionType(std::nullopt);
    view_->refresh();
    const QImage yeti = rowPicture(DeviceType::input, "Yeti Stereo Microphone");
    sim_->failDefaultWrites(-50);
    manager_->lockDevice(DeviceType::input, sim_->deviceId("alsa_card.usb-Blue_Yeti"));
    settle();
    sim_->failDefaultWrites(std::nullopt);
    save("menu-dark-unselectable", apptest::darkPalette());
    EXPECT_NE(rowPicture(DeviceType::input, "Yeti Stereo Microphone"), yeti) << "the failed lock does not show";
}

// Three outputs of one card whose names differ only at their end: each row reads differently.
TEST_F(Screenshots, ThreeHdmiOutputsOfOneCard)
{
    const char* const names[] = {"Built-in Audio Digital Stereo (HDMI)", "Built-in Audio Digital Stereo (HDMI 2)",
                                 "Built-in Audio Digital Stereo (HDMI 3)"};
    addDevice("alsa_output.pci-0000_00_1f.3.hdmi-stereo", names[0], none, stereo);
    addDevice("alsa_output.pci-0000_00_1f.3.hdmi-stereo-extra1", names[1], none, stereo);
    addDevice("alsa_output.pci-0000_00_1f.3.hdmi-stereo-extra2", names[2], none, stereo);
    refreshDevices();
    const auto expectNamesTellApart = [&] {
        for (int a = 0; a < 3; ++a)
            for (int b = a + 1; b < 3; ++b)
                EXPECT_NE(rowPicture(DeviceType::output, names[a]), rowPicture(DeviceType::output, names[b]))
                    << names[a] << " and " << names[b] << " look alike";
    };
    save("menu-light-hdmi-names", apptest::lightPalette());
    expectNamesTellApart();
    controller_->setKeyboardSelectionType(DeviceType::output);
    save("menu-dark-hdmi-names-keyboard", apptest::darkPalette());
    expectNamesTellApart();
}

} // namespace
