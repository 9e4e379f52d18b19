// Pictures of the menu-bar window for a look: light and dark, locked and unlocked, keyboard
// mode, a device whose lock failed. Written to <build>/screenshots.

#include "app/DeviceList.h"
#include "tests/app/MenuFixture.h"

#include <QDir>
#include <QImage>

namespace {

using enginetest::mono;
using enginetest::none;
using enginetest::stereo;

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

    void save(const char* name, const QPalette& palette)
    {
        view_->setPalette(palette);
        view_->refresh();
        view_->adjustSize();
        const QImage image = view_->grab().toImage();
        const QString path = QStringLiteral(TAVIMOR_SCREENSHOT_DIR "/") + QLatin1String(name) + QStringLiteral(".png");
        ASSERT_TRUE(image.save(path)) << path.toStdString();
        EXPECT_EQ(image.width(), 250 * int(image.devicePixelRatio()));
    }

    AudioObjectID headphones_ = 0;
};

TEST_F(Screenshots, LightAndDarkLockedAndUnlockedKeyboardModeAndAFailedLock)
{
    save("menu-light-unlocked", apptest::lightPalette());
    save("menu-dark-unlocked", apptest::darkPalette());

    manager_->lockDevice(DeviceType::output, headphones_);
    settle();
    save("menu-light-locked", apptest::lightPalette());
    save("menu-dark-locked", apptest::darkPalette());

    controller_->setKeyboardSelectionType(DeviceType::output);
    save("menu-light-keyboard", apptest::lightPalette());
    save("menu-dark-keyboard", apptest::darkPalette());

    controller_->setKeyboardSelectionType(std::nullopt);
    sim_->failDefaultWrites(-50);
    manager_->lockDevice(DeviceType::input, sim_->deviceId("alsa_card.usb-Blue_Yeti"));
    settle();
    sim_->failDefaultWrites(std::nullopt);
    save("menu-dark-unselectable", apptest::darkPalette());
}

// Three outputs of one card whose names differ only at their end.
TEST_F(Screenshots, ThreeHdmiOutputsOfOneCard)
{
    addDevice("alsa_output.pci-0000_00_1f.3.hdmi-stereo", "Built-in Audio Digital Stereo (HDMI)", none, stereo);
    addDevice("alsa_output.pci-0000_00_1f.3.hdmi-stereo-extra1", "Built-in Audio Digital Stereo (HDMI 2)", none, stereo);
    addDevice("alsa_output.pci-0000_00_1f.3.hdmi-stereo-extra2", "Built-in Audio Digital Stereo (HDMI 3)", none, stereo);
    refreshDevices();
    save("menu-light-hdmi-names", apptest::lightPalette());
    controller_->setKeyboardSelectionType(DeviceType::output);
    save("menu-dark-hdmi-names-keyboard", apptest::darkPalette());
}

} // namespace
