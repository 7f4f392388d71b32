/*
 * Opens an Access form as a hidden window and moves a batch's numbered values into its text boxes.
 * FillPropertyForm walks the keys and hands each value that has a text box to putTextBox, or to
 * putCounter when it is a counter that must also be advanced in the batch file. Errors leave as
 * Failure and nothing is rolled back, so values put and counters saved before one remain.
 */
#include "runners/PropertyForm.h"

#include "platform/Conversions.h"
#include "platform/Failure.h"
#include "store/FileNames.h"
#include "store/KeyNames.h"
#include "store/ProfileStore.h"

#include <limits>

namespace {

constexpr qint16 kHiddenWindow = 1;

void putTextBox(AutomationObject &accessApp, int index, const Variant &value)
{
    const ObjectRef forms = RequireObject(accessApp.get(QStringLiteral("Forms")));
    const ObjectRef form = RequireObject(forms->get(QString(), {Variant(PropertyFormNames::Form)}));
    form->put(QString(), {Variant(QStringLiteral("txtProperty%1").arg(index))}, value);
}

void putCounter(AutomationObject &accessApp, ProfileStore &store, const QString &section,
                const QString &key, int index, const QString &value)
{
    // The leading "i" is cut off before converting: "i41" puts 41 into the text box and "i42" into
    // the batch file.
    const qint32 counter = RoundToInt32(NumberFromText(value.mid(1)));
    putTextBox(accessApp, index, Variant::int32(counter));
    // Tested before the addition, because 2147483647 + 1 does not fit a signed 32-bit integer.
    if (counter == std::numeric_limits<qint32>::max())
        throw Failure(FailureText::Overflow);
    const QString next = QStringLiteral("i") + TextFromNumber(counter + 1);
    QString error;
    // Left unsaved, the next run would put the same number again.
    if (!store.SetProfileValue(section, key, next, FileNames::BatchFile, &error))
        throw Failure(QStringLiteral("Counter %1 could not be advanced to '%2' (%3); the macro "
                                     "was not run.")
                          .arg(key, next, error));
}

} // namespace

void FillPropertyForm(AutomationObject &accessApp, ProfileStore &store, const QString &batchSection)
{
    RequireObject(accessApp.get(QStringLiteral("DoCmd")))
        ->call(QStringLiteral("OpenForm"),
               {Variant(PropertyFormNames::Form), Variant::missing(), Variant::missing(),
                Variant::missing(), Variant::missing(), Variant::int16(kHiddenWindow)});

    // The loop needs no end condition: it returns at the first empty value or throws at index 21.
    for (qint16 index = 1;; ++index) {
        const QString key = KeyNames::PropertyValue(index);
        const QString value = store.GetProfileValue(batchSection, key, FileNames::BatchFile);
        // The key is read before its place is looked for, so the 21st key is read, then fails.
        if (index > PropertyFormNames::LastValue)
            throw Failure(FailureText::SubscriptOutOfRange);
        if (value.isEmpty())
            return;
        // Values 4 to 20 are read only to find the end of the list. One that starts with "i" is
        // not advanced there.
        if (index > PropertyFormNames::LastTextBox)
            continue;
        if (value.startsWith(u'i'))
            putCounter(accessApp, store, batchSection, key, index, value);
        else
            putTextBox(accessApp, index, Variant(value));
    }
}
