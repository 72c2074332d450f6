#include "view/view_tree.h"

#include <gtest/gtest.h>

#include <string>

namespace {

/// A text and whether it reads as an abort note.
struct NoteCase {
    const char16_t *text;
    bool note;
};

TEST(ViewTree, AbortNotesAreACauseAColonAndAMessageBetweenStarsOnTheirLastLine)
{
    const NoteCase cases[] = {
        {u"div by zero: *** TEST EXECUTION ABORTED ***", true},
        {u"  boom: *** SERVICE EXECUTION ABORTED ***  \n", true}, // read trimmed
        {u"Abbruch: ***  TEST ABGEBROCHEN ***", true},
        {u"a:*** b ***", true},         // no blank needed after the colon
        {u"boom:\t***\tX\t***", true},  // tabs are blanks
        {u"boom: x: *** X ***", true},  // the last colon before the stars counts
        {u"boom: *** X ****", true},    // a star ends the message
        {u"boom:\n*** X ***", true},    // blanks between colon and stars span lines
        {u"boom: ***\nX ***", true},    // and so does the blank after the stars
        {u"boom: *** X \n ***", true},  // and those after the message
        {u"a\r: *** X ***", true},      // a carriage return does not end a line
        {u"a: *** b\u2028c ***", true}, // nor does a line separator
        {u"Stack:\nframe 1\nboom: *** TEST EXECUTION ABORTED ***", true},
        {u"\U0001F600: *** \U0001F600 ***", true},
        {u"a: *** b ***\u2028", true}, // trimmed as Unicode spaces
        {u"", false},
        {u"***", false},
        {u"boom: *** ***", false},        // no message
        {u"boom:***x ***", false},        // no blank after the opening stars
        {u"boom: ****  ***", false},      // four stars: the colon is not before three
        {u": *** X ***", false},          // no cause
        {u"a\n: *** X ***", false},       // the cause is on another line
        {u"boom: *** X\nY ***", false},   // the message spans lines
        {u"boom: *** X *** z", false},    // the stars do not end the text
        {u"boom:\u00a0*** X ***", false}, // a no-break space is not a blank here
        {u"boom: ***\u00a0X ***", false},
        {u"boom *** X ***", false}, // no colon
        {u"boom: ** X ***", false},
    };
    for (const NoteCase &c : cases) {
        const QString text = QString::fromUtf16(c.text);
        EXPECT_EQ(view_is_abort_note(text), c.note) << text.toStdString();
    }
}

/// An attribute value and the integer it holds, if any.
struct IntCase {
    const char16_t *value;
    bool ok;
    int number;
};

TEST(ViewTree, AttributeIntegersAreReadAsDecimalsBlanksAround)
{
    const IntCase cases[] = {
        {u"0", true, 0},
        {u" 12 ", true, 12},
        {u"007", true, 7},
        {u"123456789", true, 123456789},
        {u"2147483647", true, 2147483647}, // past the digits read in place
        {u"-3", true, -3},
        {u"+4", true, 4},
        {u"", false, 0},
        {u"   ", false, 0},
        {u"2147483648", false, 0}, // too large for an int
        {u"1 2", false, 0},
        {u"x1", false, 0},
        {u"1x", false, 0},
        {u"\u0663", false, 0}, // a digit of another script
    };
    for (const IntCase &c : cases) {
        const QString value = QString::fromUtf16(c.value);
        bool ok = !c.ok;
        const int number = view_int_of(value, &ok);
        EXPECT_EQ(ok, c.ok) << value.toStdString();
        if (c.ok) {
            EXPECT_EQ(number, c.number) << value.toStdString();
        }
    }
}

} // namespace
