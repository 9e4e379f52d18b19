// The alert as the desktop shows it: plain text only, and Escape or the close button choose
// the alert's Cancel.
#include "platform/desktop/Alerts.h"
#include "tests/settings/SettingsTestSupport.h"

#include <QLabel>
#include <QMessageBox>
#include <QTest>

#include <gtest/gtest.h>

using namespace settingstest;

namespace {

// Adds nothing to ApplicationTest; the tests build real QMessageBox widgets from AlertRequest
// values.
class AlertsTest : public ApplicationTest {};

TEST_F(AlertsTest, OutsideTextShowsAsItIs)
{
    AlertRequest request;
    // Markup, an ampersand and a link: if any label took rich text, these would turn into
    // formatting, so each non-empty label must be plain text and carry the strings unchanged.
    request.messageText = QStringLiteral("Could not save to <b>/tmp/x</b>");
    request.informativeText = QStringLiteral("<font color=red size=6>JBL</font> Flip & <a href=\"x\">link</a>");
    const std::unique_ptr<QMessageBox> box = makeAlertBox(request);
    box->show();
    QStringList shown;
    for (const QLabel* label : box->findChildren<QLabel*>()) {
        // Labels with no text, such as the one that holds the icon, have nothing whose format
        // matters.
        if (label->text().isEmpty()) continue;
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
        shown << label->text();
    }
    EXPECT_TRUE(shown.contains(request.messageText));
    EXPECT_TRUE(shown.contains(request.informativeText));
}

// cancelButton is an index into buttons, or nothing; chosen is the index chosenAlertButton must
// report after the dismissal.
struct EscapeCase {
    const char* name;
    QStringList buttons;
    std::optional<int> cancelButton;
    std::optional<int> chosen; // nothing: Escape and the close button leave the alert open
};

TEST_F(AlertsTest, EscapeAndTheCloseButtonChooseCancel)
{
    // Escape closes a lone OK with 0 even without a cancelButton, while two buttons and no
    // cancelButton give Escape nothing to choose.
    const EscapeCase cases[] = {
        {"confirmation", {"Forget", "Cancel"}, 1, 1},
        {"cancel first", {"Cancel", "Replace"}, 0, 0},
        {"notice", {"OK"}, std::nullopt, 0},
        {"notice with an offer", {"OK", "Show in File Manager"}, 0, 0},
        {"a choice without Cancel", {"Keep", "Replace"}, std::nullopt, std::nullopt},
    };
    for (const EscapeCase& c : cases) {
        for (const bool byEscape : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (byEscape ? ", Escape" : ", close button"));
            AlertRequest request;
            request.messageText = QStringLiteral("Question");
            request.buttons = c.buttons;
            request.cancelButton = c.cancelButton;
            const std::unique_ptr<QMessageBox> box = dismissAlert(request, byEscape);
            EXPECT_EQ(box->isVisible(), !c.chosen.has_value());
            if (c.chosen) {
                EXPECT_EQ(chosenAlertButton(*box), *c.chosen);
            }
        }
    }
}

} // namespace
