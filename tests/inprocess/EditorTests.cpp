/*
 * Drives the plug-in's real processor and editor through JUCE and checks what a user would meet:
 * which controls stand where, what is painted, how the window follows its state, and how a screen
 * reader and the keyboard reach it. Most tests make an Instance, open its window, then look
 * controls up among the window's direct children by caption, or read pixels from a snapshot. The
 * circuit in force lives in the processor, and the window catches up with it, so tests that change
 * it pump the message loop until the window agrees. The accessibility tests also put the window
 * inside a HostView on the screen, which has to hold the keyboard focus before keys are sent. The
 * knob drawing tests need neither processor nor window: they call the look's drawing method on a
 * bare image.
 */
#include "editor/Editor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "MessageLoop.h"
#include "TestSupport.h"

namespace
{

using coriel::test::makeProcessor;
using coriel::test::pumpUntil;
using coriel::test::restoreState;
using coriel::test::savedCircuitRevision;
using coriel::test::saveState;

//==============================================================================
// Plug-in instances as a host makes them

/** The state a project saved with an instance of this circuit holds. */
juce::MemoryBlock savedState (bool originalCircuit)
{
    // A throwaway processor does the saving, so the instance under test takes the state in as a
    // host would hand it over, through restoreState, and its own flag is never set directly by the
    // test.
    const auto source = makeProcessor();
    source->useOriginalCircuit.store (originalCircuit);
    return saveState (*source);
}

// One plug-in with at most one window. The window is made by hand through open() and close(), so a
// test can change the processor before, during or after the window's life.
struct Instance
{
    explicit Instance (bool originalCircuit = false)
    {
        // Only the original circuit needs a restore; a newly made processor is expected to be on
        // the 245F one. The members below are already initialised when this body runs, so
        // `processor` can be used here.
        if (originalCircuit)
            restoreState (processor, savedState (true));
    }

    // The unique_ptr owns the editor. Close an open window before calling this again: reset()
    // takes the new editor only after it has been built, so for a moment two would exist on one
    // processor.
    void open() { editor.reset (processor.createEditor()); }
    void close() { editor.reset(); }

    // Declaration order matters. The reference binds to what `plugin` already holds, and since
    // members are destroyed in reverse, the editor goes before the processor it was made from.
    std::unique_ptr<coriel::Processor> plugin = makeProcessor();
    coriel::Processor& processor = *plugin;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};

/** Records what the processor tells its host, for as long as it lives. */
struct HostListener final : juce::AudioProcessorListener
{
    // Only changes made after construction are recorded, so create this after the set-up steps
    // whose notifications are of no interest. It must be destroyed before the processor, which it
    // unregisters from.
    explicit HostListener (juce::AudioProcessor& p) : processor (p) { processor.addListener (this); }
    ~HostListener() override { processor.removeListener (this); }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        // Stored by value, in order of arrival, so a test can examine the first notification after
        // the callback has returned.
        changes.push_back (details);
    }

    juce::AudioProcessor& processor;
    std::vector<ChangeDetails> changes;
};

//==============================================================================
// The window's controls, found the way a user sees them: by caption

juce::Component* findChild (juce::Component& window, const juce::String& name)
{
    // Looks at direct children only and takes hidden ones too, so a test can tell a hidden control
    // from one that does not exist. With duplicate names the first in child order is returned.
    for (auto* child : window.getChildren())
        if (child->getName() == name)
            return child;

    return nullptr;
}

/** The control a click at `point` lands on: the topmost shown child there. */
juce::Component* controlAt (juce::Component& window, juce::Point<int> point)
{
    // JUCE keeps children back to front, so counting down from the last index meets the topmost
    // first. `point` is in the window's coordinates, as are the children's bounds.
    for (int i = window.getNumChildComponents(); --i >= 0;)
        if (auto* child = window.getChildComponent (i); child->isVisible() && child->getBounds().contains (point))
            return child;

    return nullptr;
}

// A name that no child bears counts as not shown, just like a hidden child.
bool isShown (juce::Component& window, const juce::String& name)
{
    auto* child = findChild (window, name);
    return child != nullptr && child->isVisible();
}

// What the window shows as a whole. `mixed` stands for anything that is not exactly one circuit's
// set, such as a half-finished switch with controls of both visible.
enum class Layout
{
    circuit245F,
    original,
    mixed
};

// Lets GoogleTest print a layout by name when a comparison fails. The array is indexed by the
// enumerator's value, so its order must follow the enum's.
std::ostream& operator<< (std::ostream& os, Layout layout)
{
    const char* names[] { "245F layout", "original layout", "mixed layout" };
    return os << names[(int) layout];
}

// Both sets are tested in both directions: one circuit's controls all shown and the other's all
// hidden. MONO is in neither list because both circuits show it, so it cannot tell them apart.
Layout layoutOf (juce::Component& window)
{
    const juce::StringArray controls245F { "GAIN", "SEPARATION", "LOW DIMENSION", "HIGH DIMENSION", "ANALOG HEADROOM" };
    const juce::StringArray controlsOriginal { "WIDTH", "RANGE", "Use 245F circuit" };

    // True only if every name has the wanted visibility. This is stricter than negating "all
    // shown", which would already hold with a single control hidden.
    const auto all = [&] (const juce::StringArray& names, bool shown)
    {
        return std::all_of (names.begin(), names.end(), [&] (auto& n) { return isShown (window, n) == shown; });
    };

    if (all (controls245F, true) && all (controlsOriginal, false))
        return Layout::circuit245F;

    if (all (controls245F, false) && all (controlsOriginal, true))
        return Layout::original;

    return Layout::mixed;
}

//==============================================================================
// Pixels

double brightness (juce::Colour c)
{
    // The plain mean of the channels, from 0 for black to 1 for white; alpha is ignored. The ink
    // colour 0x192523 gives (25 + 37 + 35) / 765, about 0.13, and the cream 0xe6e3d7 gives 672 /
    // 765, about 0.88.
    return (c.getFloatRed() + c.getFloatGreen() + c.getFloatBlue()) / 3.0;
}

// Compares channel by channel, alpha included, so each channel may be off by up to `tolerance`
// steps of 255. It returns an AssertionResult rather than a bool so that a failing EXPECT_TRUE
// prints the place and both colours.
testing::AssertionResult colourNear (const juce::Image& image, int x, int y, juce::Colour expected, int tolerance = 3)
{
    const auto got = image.getPixelAt (x, y);
    const auto far = [&] (juce::uint8 a, juce::uint8 b) { return std::abs ((int) a - (int) b) > tolerance; };

    if (far (got.getRed(), expected.getRed()) || far (got.getGreen(), expected.getGreen())
        || far (got.getBlue(), expected.getBlue()) || far (got.getAlpha(), expected.getAlpha()))
        return testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << got.toDisplayString (true)
                                           << ", expected " << expected.toDisplayString (true);

    return testing::AssertionSuccess();
}

// The 0.5 limit separates dark lettering from the panel's lighter colours: cream is about 0.88,
// the separator 0.77 and brass 0.70, so none of them counts as ink. One dark pixel is enough. The
// right and bottom edges are exclusive.
bool hasInk (const juce::Image& image, juce::Rectangle<int> area)
{
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (brightness (image.getPixelAt (x, y)) < 0.5)
                return true;

    return false;
}

// Keeps the painted window as a file to look at. The ASSERTs leave only this helper: the test is
// marked as failed, but its caller carries on with the pixel checks.
void savePng (const juce::Image& image, const juce::String& fileName)
{
    const juce::File folder { CORIEL_TEST_OUTPUT_DIR };
    ASSERT_TRUE (folder.createDirectory());

    const auto file = folder.getChildFile (fileName);
    // JUCE's FileOutputStream opens an existing file at its end, so without the deletion a second
    // run would append a PNG to the old one.
    file.deleteFile();
    juce::FileOutputStream stream { file };
    ASSERT_TRUE (stream.openedOk());
    ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, stream));
}

const juce::Colour ink { 0xff192523u };
const juce::Colour cream { 0xffe6e3d7u };
const juce::Colour brass { 0xffeab974u };
const juce::Colour separator { 0xffc7c8bcu };

//==============================================================================
// The knob on its own

struct Arc
{
    // Angles in radians as JUCE measures them for rotary sliders: clockwise from straight up.
    float start, end;
};

Arc defaultArc()
{
    // Taken from an untouched slider instead of written out, so the drawing tests use the same
    // sweep that a knob with unaltered rotary parameters has.
    const juce::Slider slider;
    const auto rotary = slider.getRotaryParameters();
    return { rotary.startAngleRadians, rotary.endAngleRadians };
}

// Paints one knob with no window around it. `area` may be smaller than the image, which leaves
// room to see anything drawn outside it.
juce::Image drawKnob (juce::Rectangle<int> imageSize, juce::Rectangle<int> area, float proportion, juce::Colour background)
{
    // Cleared to transparent on creation. With a transparent background the fill below leaves
    // alpha at 0, so later any alpha above 0 was put there by the knob; drawnExtent relies on
    // this.
    juce::Image image { juce::Image::ARGB, imageSize.getWidth(), imageSize.getHeight(), true };
    juce::Graphics g { image };
    g.fillAll (background);

    coriel::RackLook look;
    juce::Slider slider;
    const auto arc = defaultArc();
    // The look is called directly, and the slider is there because the method's signature asks for
    // one. `proportion` is the position along the arc, from 0 at its start to 1 at its end.
    look.drawRotarySlider (g, area.getX(), area.getY(), area.getWidth(), area.getHeight(), proportion, arc.start, arc.end, slider);
    return image;
}

juce::Point<int> pixelAt (juce::Point<float> centre, float radius, float angle)
{
    // Truncation yields the pixel that contains the point, as long as the coordinates are not
    // negative: 55.92 lies in pixel 55.
    return centre.getPointOnCircumference (radius, angle).toInt();
}

/** How far from `centre` anything was drawn, and the horizontal extent of it. */
struct Extent
{
    float farthest = 0.0f;
    int left = std::numeric_limits<int>::max(), right = -1;
};

// For a blank image the extent keeps its initial values, with farthest at 0, which fails the lower
// limit in the test that uses it. Any trace of alpha counts, so soft edges are included.
Extent drawnExtent (const juce::Image& image, juce::Point<float> centre)
{
    Extent extent;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() > 0)
            {
                // Pixel x covers x to x + 1, so its centre is half a pixel further on. Measuring
                // from the corner would skew the distance differently on the two sides of the
                // knob.
                const auto pixelCentre = juce::Point<float> ((float) x + 0.5f, (float) y + 0.5f);
                extent.farthest = std::max (extent.farthest, pixelCentre.getDistanceFrom (centre));
                extent.left = std::min (extent.left, x);
                extent.right = std::max (extent.right, x);
            }

    return extent;
}

// One control's expected place. A visible knob sets `column` and leaves `bounds` empty; a visible
// switch or button leaves `column` at -1 and sets `bounds`. A hidden control needs neither, since
// only its visibility is checked.
struct Placement
{
    const char* name;
    bool visible;
    int column = -1;                   // a knob's titled column (its left edge), where visible
    juce::Rectangle<int> bounds = {};  // a switch's or button's place, where visible
};

// One circuit with the controls to look for. Hidden controls are listed as well, so that one
// showing under the wrong circuit fails.
struct LayoutCase
{
    const char* circuit;
    bool originalCircuit;
    std::vector<Placement> placements;
};

/** Mono sits in the same place under both circuits. */
const juce::Rectangle<int> monoPlace { 626, 282, 89, 36 };

/** What each circuit shows, and where. */
const LayoutCase layoutCases[] {
    { "245F",
      false,
      {
          { "GAIN", true, 25 },
          { "SEPARATION", true, 201 },
          { "LOW DIMENSION", true, 377 },
          { "HIGH DIMENSION", true, 553 },
          { "WIDTH", false },
          { "RANGE", false },
          { "ANALOG HEADROOM", true, -1, { 421, 282, 188, 36 } },
          { "MONO", true, -1, monoPlace },
          { "Use 245F circuit", false },
      } },
    { "original",
      true,
      {
          { "GAIN", false },
          { "SEPARATION", false },
          { "LOW DIMENSION", false },
          { "HIGH DIMENSION", false },
          { "WIDTH", true, 201 },
          { "RANGE", true, 377 },
          { "ANALOG HEADROOM", false },
          { "MONO", true, -1, monoPlace },
          { "Use 245F circuit", true, -1, { 431, 286, 172, 28 } },
      } },
};

} // namespace

//==============================================================================
TEST (EditorLayout, EachCircuitShowsItsOwnControlsInPlace)
{
    // Where the window is painted (the titled knob columns, the panel, the
    // window's size) is checked on the painted image by EditorPainting; here,
    // that each knob is the one a user finds under its title, and where the
    // switches and the button sit, which the painting does not show.
    for (const auto& c : layoutCases)
    {
        SCOPED_TRACE (c.circuit);
        Instance instance { c.originalCircuit };
        instance.open();
        auto& window = *instance.editor;

        EXPECT_FALSE (window.isResizable());

        for (const auto& placement : c.placements)
        {
            SCOPED_TRACE (placement.name);
            auto* child = findChild (window, placement.name);
            // Hidden controls must exist too: both circuits' controls are children of the window,
            // and only their visibility differs.
            ASSERT_NE (child, nullptr);
            EXPECT_EQ (child->isVisible(), placement.visible);

            if (placement.visible && placement.column >= 0)
            {
                // Grabbed in the middle of its column, where its body is
                // painted, and kept with its value box inside that column
                // of the panel.
                EXPECT_EQ (controlAt (window, { placement.column + 81, 194 }), child);
                // The allowed box is 162 wide and runs from y 93 to 280. For the column at 25 that
                // ends at x 187, short of the separator at 195, and the click point above, 25 + 81
                // = 106, is its middle.
                EXPECT_TRUE (juce::Rectangle<int> (placement.column, 93, 162, 187).contains (child->getBounds()))
                    << child->getBounds().toString();
            }
            else if (placement.visible)
            {
                EXPECT_EQ (child->getBounds(), placement.bounds);
            }
        }

        // The other tests fetch this button by its component ID, so the ID is checked here against
        // the caption, under both circuits.
        auto* circuitButton = window.findChildWithID ("use245F");
        ASSERT_NE (circuitButton, nullptr);
        EXPECT_EQ (circuitButton->getName(), "Use 245F circuit");
    }
}

TEST (EditorLayout, KnobsAreBoundToTheirParameters)
{
    // A knob's caption, the ID of the parameter it must drive, and the unit its value box adds
    // after the parameter's own text, with the leading space where there is one.
    struct Case
    {
        const char* title;
        const char* parameterID;
        const char* suffix;
    };

    const Case cases[] {
        { "GAIN", "gain", "" },           { "SEPARATION", "separation", " %" }, { "LOW DIMENSION", "low", " Hz" },
        { "HIGH DIMENSION", "high", " Hz" }, { "WIDTH", "width", " %" },         { "RANGE", "range", " Hz" },
    };

    // A single instance on the 245F circuit serves all the cases. WIDTH and RANGE are hidden
    // there, but must be bound and formatted just the same.
    Instance instance;
    instance.open();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.title);
        auto* knob = dynamic_cast<juce::Slider*> (findChild (*instance.editor, c.title));
        ASSERT_NE (knob, nullptr);

        EXPECT_EQ (knob->getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
        EXPECT_EQ (knob->getTextBoxPosition(), juce::Slider::TextBoxBelow);
        EXPECT_EQ (knob->getTextBoxWidth(), 75);
        EXPECT_EQ (knob->getTextBoxHeight(), 23);
        EXPECT_TRUE (knob->isTextBoxEditable());
        // Checks that the knob will really be drawn by the look that the KnobDrawing tests
        // exercise on its own.
        EXPECT_NE (dynamic_cast<coriel::RackLook*> (&knob->getLookAndFeel()), nullptr);

        auto* parameter = instance.processor.parameterTree.getParameter (c.parameterID);
        ASSERT_NE (parameter, nullptr);
        const auto range = parameter->getNormalisableRange();
        EXPECT_FLOAT_EQ ((float) knob->getMinimum(), range.start);
        EXPECT_FLOAT_EQ ((float) knob->getMaximum(), range.end);
        // The parameter holds a normalised value from 0 to 1 while the knob works in real units,
        // so the range converts before the two are compared.
        EXPECT_FLOAT_EQ ((float) knob->getValue(), range.convertFrom0to1 (parameter->getValue()));
        // The value box must show what the host shows for the parameter, with the unit appended;
        // GAIN has an empty suffix, so there the two texts are equal.
        EXPECT_EQ (knob->getTextFromValue (knob->getValue()), parameter->getCurrentValueAsText() + c.suffix);
    }
}

//==============================================================================
TEST (EditorPainting, WindowIsPaintedAsARackPanel)
{
    // What one circuit's panel should look like. Columns are given by their left edges and
    // separators by their x; `emptyColumns` are those that hold a knob under the other circuit
    // only.
    struct Case
    {
        const char* circuit;
        bool originalCircuit;
        const char* imageName;
        std::vector<int> columnsWithTitles;
        std::vector<int> separatorsAt;
        std::vector<int> emptyColumns;
    };

    const Case cases[] {
        { "245F", false, "editor-245f.png", { 25, 201, 377, 553 }, { 195, 371, 547 }, {} },
        { "original", true, "editor-original.png", { 201, 377 }, { 371 }, { 25, 553 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.circuit);
        Instance instance { c.originalCircuit };
        instance.open();
        // The snapshot paints the component into an image without needing it on the screen, at one
        // image pixel per unit, so the coordinates below are the window's own.
        const auto image = instance.editor->createComponentSnapshot (instance.editor->getLocalBounds());
        ASSERT_EQ (image.getBounds(), juce::Rectangle<int> (0, 0, 740, 330));
        savePng (image, c.imageName);

        // The header runs from deep teal at the top left to near-black, which it
        // reaches at (650, 100) and keeps beyond.
        const juce::Colour headerStart { 0xff124d45u }, headerEnd { 0xff172c2au };
        EXPECT_TRUE (colourNear (image, 0, 0, headerStart));
        EXPECT_TRUE (colourNear (image, 650, 89, headerEnd, 2));
        EXPECT_TRUE (colourNear (image, 739, 80, headerEnd));

        // The brass strip is three rows high, between the header above it and the panel below, and
        // is sampled near both ends.
        for (int y : { 90, 91, 92 })
            for (int x : { 2, 737 })
                EXPECT_TRUE (colourNear (image, x, y, brass));

        for (const auto& [x, y] : { std::pair { 10, 100 }, { 730, 100 }, { 10, 275 }, { 730, 275 } })
            EXPECT_TRUE (colourNear (image, x, y, cream));

        for (const auto& [x, y] : { std::pair { 5, 285 }, { 735, 325 }, { 370, 322 } })
            EXPECT_TRUE (colourNear (image, x, y, ink));

        // All three possible places are visited for both circuits. Under the original circuit only
        // 371 holds a line, so 195 and 547 must be plain cream there.
        for (int x : { 195, 371, 547 })
        {
            SCOPED_TRACE (x);
            const bool expected = std::find (c.separatorsAt.begin(), c.separatorsAt.end(), x) != c.separatorsAt.end();

            // The first and last rows of the line and its middle. Together with the points just
            // outside, checked next, they fix it as one pixel wide, from y 117 to 259 inclusive.
            for (int y : { 117, 188, 259 })
                EXPECT_TRUE (colourNear (image, x, y, expected ? separator : cream));

            for (const auto& [outsideX, outsideY] : { std::pair { x - 1, 188 }, { x + 1, 188 }, { x, 116 }, { x, 260 } })
                EXPECT_TRUE (colourNear (image, outsideX, outsideY, cream));
        }

        // A knob shows its dark body in the middle of its column; an unused
        // column is bare panel without a title.
        for (int x : c.columnsWithTitles)
        {
            SCOPED_TRACE (x);
            // The title band covers rows 108 to 136. Only the presence of dark pixels is tested,
            // not the lettering, so the check does not depend on how a font is drawn.
            EXPECT_TRUE (hasInk (image, { x, 108, 162, 29 }));
            EXPECT_LT (brightness (image.getPixelAt (x + 81, 194)), 0.35);
        }

        for (int x : c.emptyColumns)
        {
            SCOPED_TRACE (x);
            EXPECT_FALSE (hasInk (image, { x, 108, 162, 29 }));
            EXPECT_TRUE (colourNear (image, x + 81, 194, cream));
        }
    }
}

TEST (KnobDrawing, BrassPointerLiesOnItsMajorTick)
{
    // For a 200 pixel square, r is 64. The pointer is sampled midway between 0.44 r and r - 4, at
    // (28.16 + 60) / 2 = 44.08 from the centre, and the tick at 72.5, outside the body. These
    // figures repeat the look's proportions and must change with them.
    const auto arc = defaultArc();
    const juce::Point<float> centre { 100.0f, 100.0f };
    const float r = 0.32f * 200.0f;
    const float alongPointer = 0.5f * (0.44f * r + r - 4.0f);
    const float alongMajorTick = r + 8.5f;

    // Both ends of the travel and its middle, positions where a major tick is expected.
    for (float p : { 0.0f, 0.5f, 1.0f })
    {
        SCOPED_TRACE (p);
        const auto image = drawKnob ({ 200, 200 }, { 0, 0, 200, 200 }, p, juce::Colours::white);
        const float angle = arc.start + p * (arc.end - arc.start);

        const auto pointer = pixelAt (centre, alongPointer, angle);
        EXPECT_TRUE (colourNear (image, pointer.x, pointer.y, brass, 8));

        // The same distance on the other side of the centre must not be brass, even by a wide
        // tolerance. Otherwise a brass ring or a wholly brass knob would pass the check above.
        const auto opposite = pixelAt (centre, alongPointer, angle + juce::MathConstants<float>::pi);
        EXPECT_FALSE (colourNear (image, opposite.x, opposite.y, brass, 40));

        const auto tick = pixelAt (centre, alongMajorTick, angle);
        // The background is white, with brightness 1, so anything below 0.75 shows that a dark
        // mark was drawn here.
        EXPECT_LT (brightness (image.getPixelAt (tick.x, tick.y)), 0.75);
    }

    // Half-way round the default arc is straight up.
    const auto image = drawKnob ({ 200, 200 }, { 0, 0, 200, 200 }, 0.5f, juce::Colours::white);
    // Computed without the arc, as a check on the angles themselves: 100 - 44.08 = 55.92, so the
    // brass pixel is (100, 55).
    EXPECT_TRUE (colourNear (image, 100, (int) (100.0f - alongPointer), brass, 8));
}

// The knob's radius follows the shorter side of its area, but the ticks add a fixed length. In the
// tiny case they reach 0.32 * 10 + 12 = 15.2 from the centre, well outside the 10 pixel area,
// which is why that area sits in the middle of a larger image. The wide and tall cases both reach
// 44.
TEST (KnobDrawing, KnobIsCentredAndSizedByTheShorterSide)
{
    struct Case
    {
        const char* shape;
        juce::Rectangle<int> image, area;
    };

    const Case cases[] {
        { "tiny", { 100, 100 }, { 45, 45, 10, 10 } },
        { "wide", { 400, 100 }, { 0, 0, 400, 100 } },
        { "tall", { 100, 300 }, { 0, 0, 100, 300 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.shape);
        const auto image = drawKnob (c.image, c.area, 0.3f, juce::Colours::transparentBlack);
        const auto centre = c.area.toFloat().getCentre();
        const float tickReach = 0.32f * (float) std::min (c.area.getWidth(), c.area.getHeight()) + 12.0f;

        EXPECT_GT (image.getPixelAt ((int) centre.x, (int) centre.y).getAlpha(), 0);

        const auto extent = drawnExtent (image, centre);
        // The two limits allow for pixel centres and soft edges. The reach must come within 0.75
        // of the computed value and pass it by less than 1.
        EXPECT_GT (extent.farthest, tickReach - 0.75f);
        EXPECT_LT (extent.farthest, tickReach + 1.0f);
        // `right` is the last pixel drawn, so the far edge is right + 1: pixels 6 to 93 give a
        // middle of 50. Only the horizontal middle is tested, because the default arc is open at
        // the bottom and so is not symmetrical from top to bottom.
        EXPECT_NEAR (0.5f * (float) (extent.left + extent.right + 1), centre.x, 1.0f);
    }
}

//==============================================================================
TEST (EditorBehaviour, CircuitButtonMovesTheProjectTo245FAtOnce)
{
    // Starts from a restored project on the original circuit, since the button is shown only
    // there.
    Instance instance { true };
    instance.open();
    auto& window = *instance.editor;
    ASSERT_EQ (layoutOf (window), Layout::original);
    ASSERT_EQ (savedCircuitRevision (instance.processor), 1);

    // Attached only after the restore and the opening of the window, so the first recorded change
    // comes from the click.
    HostListener host { instance.processor };
    auto* button = dynamic_cast<juce::Button*> (window.findChildWithID ("use245F"));
    ASSERT_NE (button, nullptr);
    // triggerClick posts a message instead of clicking at once, so nothing has changed until the
    // loop is pumped below.
    button->triggerClick();

    // Checked in the same message that carried the click, before any poll.
    ASSERT_TRUE (pumpUntil ([&] { return ! instance.processor.useOriginalCircuit.load(); }));
    EXPECT_EQ (layoutOf (window), Layout::circuit245F);
    EXPECT_FALSE (button->isVisible());

    // The host may be told in a later message than the one that switched the circuit, so this is
    // waited for separately.
    ASSERT_TRUE (pumpUntil ([&] { return ! host.changes.empty(); }));
    const auto& change = host.changes.front();
    // Tells the host that the project has something new to save. The circuit is not a parameter,
    // so the host would not learn of the change from parameter callbacks.
    EXPECT_TRUE (change.nonParameterStateChanged);
    EXPECT_FALSE (change.latencyChanged);
    EXPECT_FALSE (change.parameterInfoChanged);
    EXPECT_FALSE (change.programChanged);

    EXPECT_EQ (savedCircuitRevision (instance.processor), 2);
}

// Here the state changes behind the open window's back, with no click to tell it, so the window
// must notice by itself. Both directions are tried.
TEST (EditorBehaviour, RestoredStateRelaysOutTheOpenWindowOnTheNextPoll)
{
    for (const bool fromOriginal : { true, false })
    {
        SCOPED_TRACE (fromOriginal ? "original to 245F" : "245F to original");
        Instance instance { fromOriginal };
        instance.open();
        auto& window = *instance.editor;
        const auto target = fromOriginal ? Layout::circuit245F : Layout::original;

        // The editor is its own timer. It must be running, at 125 ms or eight times a second, or a
        // restored state would not reach an open window.
        auto* poll = dynamic_cast<juce::Timer*> (&window);
        ASSERT_NE (poll, nullptr);
        EXPECT_TRUE (poll->isTimerRunning());
        EXPECT_EQ (poll->getTimerInterval(), 125);

        restoreState (instance.processor, savedState (! fromOriginal));
        EXPECT_TRUE (pumpUntil ([&] { return layoutOf (window) == target; }));
        // Repeats the condition just waited for, because on a timeout this comparison prints which
        // layout the window was left in.
        EXPECT_EQ (layoutOf (window), target);
    }
}

// Hidden knobs have to stay attached to their parameters, or a later switch of circuit would bring
// up knobs with stale values.
TEST (EditorBehaviour, HiddenKnobsFollowTheirParameters)
{
    struct Case
    {
        bool originalCircuit;
        std::vector<std::pair<const char*, const char*>> hiddenKnobs;
    };

    const Case cases[] {
        { false, { { "WIDTH", "width" }, { "RANGE", "range" } } },
        { true, { { "GAIN", "gain" }, { "SEPARATION", "separation" }, { "LOW DIMENSION", "low" }, { "HIGH DIMENSION", "high" } } },
    };

    for (const auto& c : cases)
    {
        Instance instance { c.originalCircuit };
        instance.open();

        for (const auto& [title, parameterID] : c.hiddenKnobs)
        {
            SCOPED_TRACE (title);
            auto* knob = dynamic_cast<juce::Slider*> (findChild (*instance.editor, title));
            auto* parameter = instance.processor.parameterTree.getParameter (parameterID);
            ASSERT_NE (knob, nullptr);
            ASSERT_NE (parameter, nullptr);
            EXPECT_FALSE (knob->isVisible());

            // Picks the far side of the range so that the knob really has to move, by at least 0.3
            // of its travel: 0.5 goes to 0.2, and 0.4 goes to 0.8.
            const auto target = parameter->getValue() < 0.5f ? 0.8f : 0.2f;
            parameter->setValueNotifyingHost (target);
            // Read back from the parameter instead of computed from `target`, so any rounding the
            // parameter applies is already included.
            const auto expected = (double) parameter->convertFrom0to1 (parameter->getValue());

            // The tolerance is relative for large values and absolute for small ones: 0.08 for an
            // expected 800, but 0.0001 for anything up to 1. The pumping gives the knob time to
            // receive the change.
            EXPECT_TRUE (pumpUntil ([&] { return std::abs (knob->getValue() - expected) <= 1.0e-4 * std::max (1.0, std::abs (expected)); }));
        }
    }
}

// The circuit changes while no window is open, so the new window has to read it when it is built.
// layoutOf is called straight after open(), with no pumping, so a layout put right only by a later
// poll would fail.
TEST (EditorBehaviour, ReopenedWindowStartsFromTheCurrentCircuit)
{
    for (const bool firstOriginal : { false, true })
    {
        SCOPED_TRACE (firstOriginal ? "original, then 245F" : "245F, then original");
        Instance instance { firstOriginal };

        instance.open();
        EXPECT_EQ (layoutOf (*instance.editor), firstOriginal ? Layout::original : Layout::circuit245F);
        instance.close();

        restoreState (instance.processor, savedState (! firstOriginal));
        instance.open();
        EXPECT_EQ (layoutOf (*instance.editor), firstOriginal ? Layout::circuit245F : Layout::original);
    }
}

//==============================================================================
// The window as a screen reader and the keyboard reach it

namespace
{

/** The window as a host shows it: inside the host's view, on the screen (the
    framework builds accessibility handlers only for what is on the screen). */
struct HostView
{
    // Does not own the window, only takes it in as a child. Declare it after the Instance, so that
    // the view is destroyed first and lets go of the editor while that still exists.
    explicit HostView (juce::Component& window)
    {
        view.setSize (window.getWidth(), window.getHeight());
        view.addAndMakeVisible (window);
        view.addToDesktop (0);
        view.setVisible (true);
    }

    /** The host hands its view the keyboard focus, once the view is on the screen. */
    bool focus()
    {
        // Asked for again on each turn, because the window system may grant the focus only some
        // time after the view appears. Passing true also accepts focus on a component inside the
        // view, such as the plug-in's window.
        return coriel::test::pumpUntil ([this]
                                        {
                                            view.grabKeyboardFocus();
                                            return view.hasKeyboardFocus (true);
                                        });
    }

    /** A key as the host's view receives it; true if the plug-in used it. */
    bool press (const juce::KeyPress& key) { return view.getPeer()->handleKeyPress (key); }

    /** A left click on the middle of `target`, as the host's view receives it. */
    void click (juce::Component& target)
    {
        auto* peer = view.getPeer();
        // The peer expects positions relative to the view it belongs to, so the middle of the
        // target is converted from the target's own coordinates.
        const auto at = view.getLocalPoint (&target, target.getLocalBounds().getCentre()).toFloat();
        const auto now = juce::Time::currentTimeMillis();
        const auto send = [&] (juce::ModifierKeys buttons, juce::int64 time)
        {
            peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, buttons, juce::MouseInputSource::defaultPressure,
                                    juce::MouseInputSource::defaultOrientation, time);
        };
        // Press and release are two events: one with the left button down, one with no button,
        // stamped 20 ms later. The pumping afterwards lets messages posted by the click be handled
        // before the caller looks.
        send (juce::ModifierKeys::leftButtonModifier, now);
        send ({}, now + 20);
        coriel::test::pumpFor (20);
    }

    juce::Component view;
};

/** One control as a screen reader announces it. */
struct Announced
{
    juce::AccessibilityRole role;
    const char* title;
    const char* parameterID; // none for the circuit button
};

// One way of arriving at a layout. Switching an open window is a case of its own, because the
// announced controls must then change while the window is on the screen.
struct ReadingCase
{
    const char* layout;
    bool originalCircuit;
    bool switchedTo245F; // opened on the original circuit, then its button clicked
    std::vector<Announced> controls; // in the panel's reading order
};

// Shared by the window opened on this circuit and the one switched to it. Knob titles are in mixed
// case although the components are named in capitals; the switches are announced with their
// captions.
const std::vector<Announced> controls245F {
    { juce::AccessibilityRole::slider, "Gain", "gain" },
    { juce::AccessibilityRole::slider, "Separation", "separation" },
    { juce::AccessibilityRole::slider, "Low Dimension", "low" },
    { juce::AccessibilityRole::slider, "High Dimension", "high" },
    { juce::AccessibilityRole::toggleButton, "ANALOG HEADROOM", "headroom" },
    { juce::AccessibilityRole::toggleButton, "MONO", "mono" },
};

const std::vector<Announced> controlsOriginal {
    { juce::AccessibilityRole::slider, "Width", "width" },
    { juce::AccessibilityRole::slider, "Range", "range" },
    { juce::AccessibilityRole::button, "Use 245F circuit", nullptr },
    { juce::AccessibilityRole::toggleButton, "MONO", "mono" },
};

const ReadingCase readingCases[] {
    { "245F", false, false, controls245F },
    { "original", true, false, controlsOriginal },
    { "original, then moved to 245F", true, true, controls245F },
};

/** The user manual as running text: emphasis marks gone, one space between words, lower case. */
juce::String manualText()
{
    // Asterisks go so that emphasis inside a phrase does not break it up. Lower case, here and on
    // the help text, lets a sentence match whether or not it starts with a capital.
    const auto text = juce::File { CORIEL_MANUAL_PATH }.loadFileAsString().removeCharacters ("*");
    return juce::StringArray::fromTokens (text, " \t\r\n", "").joinIntoString (" ").toLowerCase();
}

/** What the host shows for a parameter: its value text and its unit. */
juce::String textWithUnit (juce::RangedAudioParameter& parameter)
{
    // A parameter without a unit gives its text alone, with no trailing space.
    const auto unit = parameter.getLabel();
    return parameter.getCurrentValueAsText() + (unit.isEmpty() ? "" : " " + unit);
}

// Checks one announced control against its row and its parameter. An ASSERT in here ends only this
// check, and the caller moves on to the next control.
void expectAnnounced (juce::AccessibilityHandler& handler, const Announced& expected, coriel::Processor& processor,
                      const juce::String& manual)
{
    SCOPED_TRACE (expected.title);
    EXPECT_EQ (handler.getRole(), expected.role);
    EXPECT_EQ (handler.getTitle(), juce::String (expected.title));
    EXPECT_FALSE (handler.isIgnored());
    EXPECT_TRUE (handler.isVisibleWithinParent());

    // One sentence on what the control does to the image, in the manual's words.
    const auto help = handler.getHelp();
    EXPECT_TRUE (help.endsWithChar ('.')) << help;
    // With the closing full stop taken off, no other may remain, which makes the help a single
    // sentence. The stop is also left out of the search in the manual, where the sentence may run
    // on.
    EXPECT_FALSE (help.dropLastCharacters (1).containsChar ('.')) << help;
    EXPECT_TRUE (manual.contains (help.dropLastCharacters (1).toLowerCase())) << help;

    auto* value = handler.getValueInterface();

    // The circuit button has no parameter behind it, so it must offer no value, and its help has
    // to say that the step is one-way. The checks below need a parameter, hence the return.
    if (expected.parameterID == nullptr)
    {
        EXPECT_TRUE (help.contains ("one-way")) << help;
        EXPECT_EQ (value, nullptr);
        return;
    }

    auto& parameter = coriel::test::parameter (processor, expected.parameterID);
    EXPECT_TRUE (help.startsWith (parameter.getName (128) + " ")) << help;
    ASSERT_NE (value, nullptr);

    if (expected.role == juce::AccessibilityRole::slider)
    {
        // Holds for knobs only: a switch is announced by its caption, such as MONO, which need not
        // be spelled like the parameter's name.
        EXPECT_EQ (handler.getTitle(), parameter.getName (128));
        EXPECT_EQ (value->getCurrentValueAsString(), textWithUnit (parameter));
    }
    else
    {
        EXPECT_EQ (value->getCurrentValueAsString(), parameter.getValue() >= 0.5f ? "On" : "Off");
    }
}

/** The controls that take the keyboard focus, in the order Tab visits them from the window. */
std::vector<juce::Component*> tabOrder (HostView& host, size_t presses)
{
    std::vector<juce::Component*> visited;

    for (size_t i = 0; i < presses; ++i)
    {
        // An entry is null if nothing holds the focus after a press, and the caller checks for
        // that before comparing.
        host.press (juce::KeyPress (juce::KeyPress::tabKey));
        visited.push_back (juce::Component::getCurrentlyFocusedComponent());
    }

    return visited;
}

} // namespace

TEST (EditorAccessibility, ScreenReaderAndTabKeyFindEachShownControlInReadingOrder)
{
    const auto manual = manualText();
    ASSERT_TRUE (manual.isNotEmpty());

    for (const auto& c : readingCases)
    {
        SCOPED_TRACE (c.layout);
        Instance instance { c.originalCircuit };
        instance.open();
        auto& window = *instance.editor;
        HostView host { window };

        // The click is handled only while messages are pumped, so the button's disappearance marks
        // the moment when the new layout is in place.
        if (c.switchedTo245F)
        {
            auto* button = dynamic_cast<juce::Button*> (window.findChildWithID ("use245F"));
            ASSERT_NE (button, nullptr);
            button->triggerClick();
            ASSERT_TRUE (pumpUntil ([&] { return ! button->isVisible(); }));
        }

        auto* handler = window.getAccessibilityHandler();
        ASSERT_NE (handler, nullptr);
        const auto children = handler->getChildren();

        // Every shown control, in reading order, and nothing else: the other
        // circuit's controls and the knobs' value boxes are not announced.
        ASSERT_EQ (children.size(), c.controls.size());

        for (size_t i = 0; i < children.size(); ++i)
        {
            expectAnnounced (*children[i], c.controls[i], instance.processor, manual);

            auto* control = &children[i]->getComponent();
            EXPECT_TRUE (control->isVisible());
            // A direct child of the window, so not a part within a knob such as its value box.
            EXPECT_EQ (control->getParentComponent(), &window);
        }

        // The host gives its view the focus; Tab then visits the same
        // controls in the same order, and wraps round.
        ASSERT_TRUE (host.focus());

        // One press more than there are controls, to see the order wrap: with six controls the
        // seventh entry, index 6, is compared with child 6 % 6 = 0, the first again.
        const auto visited = tabOrder (host, c.controls.size() + 1);

        for (size_t i = 0; i < visited.size(); ++i)
        {
            SCOPED_TRACE (i);
            ASSERT_NE (visited[i], nullptr);
            EXPECT_EQ (visited[i], &children[i % children.size()]->getComponent());
        }
    }
}

TEST (EditorAccessibility, ArrowKeysStepAFocusedKnobAndSpaceFlipsAFocusedSwitch)
{
    Instance instance;
    instance.open();
    auto& window = *instance.editor;
    HostView host { window };
    ASSERT_TRUE (host.focus());

    // Nothing in focus but the window: the keys go back to the host.
    EXPECT_EQ (juce::Component::getCurrentlyFocusedComponent(), &window);
    EXPECT_FALSE (host.press (juce::KeyPress (juce::KeyPress::spaceKey)));

    // Tab lands on the first knob, GAIN.
    host.press (juce::KeyPress (juce::KeyPress::tabKey));
    auto* knob = dynamic_cast<juce::Slider*> (juce::Component::getCurrentlyFocusedComponent());
    ASSERT_NE (knob, nullptr);
    auto& gain = coriel::test::parameter (instance.processor, "gain");
    // Kept so that one step up and one step down can be shown to cancel out, in the parameter as
    // well as in the text.
    const auto start = gain.getValue();
    const auto textAtStart = knob->getTextFromValue (knob->getValue());

    EXPECT_TRUE (host.press (juce::KeyPress (juce::KeyPress::upKey)));
    EXPECT_GT (gain.getValue(), start);
    // The step must be large enough to alter the displayed text, not just the value behind it.
    EXPECT_NE (knob->getTextFromValue (knob->getValue()), textAtStart);

    EXPECT_TRUE (host.press (juce::KeyPress (juce::KeyPress::downKey)));
    EXPECT_FLOAT_EQ (gain.getValue(), start);
    EXPECT_EQ (knob->getTextFromValue (knob->getValue()), textAtStart);

    // A knob leaves the space bar to the host.
    EXPECT_FALSE (host.press (juce::KeyPress (juce::KeyPress::spaceKey)));
    EXPECT_FLOAT_EQ (gain.getValue(), start);

    // Shift-Tab from the first control wraps round to the last, MONO.
    host.press (juce::KeyPress (juce::KeyPress::tabKey, juce::ModifierKeys::shiftModifier, 0));
    auto* mono = dynamic_cast<juce::ToggleButton*> (juce::Component::getCurrentlyFocusedComponent());
    ASSERT_NE (mono, nullptr);
    EXPECT_EQ (mono->getButtonText(), "MONO");

    // MONO starts off, so the first press turns it on and the second off again; that order is part
    // of the test.
    for (const bool expected : { true, false })
    {
        SCOPED_TRACE (expected ? "on" : "off");
        EXPECT_TRUE (host.press (juce::KeyPress (juce::KeyPress::spaceKey)));
        // Waits for the processor's own value, so the press has to get past the button and reach
        // the sound.
        EXPECT_TRUE (pumpUntil ([&] { return (coriel::test::rawValue (instance.processor, "mono") >= 0.5f) == expected; }));
        EXPECT_EQ (mono->getToggleState(), expected);
    }
}

TEST (EditorAccessibility, OnlyTheKeyboardFocusDrawsAnOutline)
{
    Instance instance;
    instance.open();
    auto& window = *instance.editor;
    HostView host { window };
    // Taken before the view is given the focus, as the picture to compare with. The number of
    // children is kept too, since the framework's outline is a component added to the window.
    const auto unfocused = window.createComponentSnapshot (window.getLocalBounds());
    const auto childrenShown = window.getNumChildComponents();

    // The host's focus lands on the window itself, which draws nothing new.
    ASSERT_TRUE (host.focus());
    // An outline could appear a little later than the focus, so it gets 50 ms to show up before
    // its absence is checked.
    coriel::test::pumpFor (50);
    EXPECT_EQ (window.getNumChildComponents(), childrenShown);
    const auto focused = window.createComponentSnapshot (window.getLocalBounds());

    for (int y = 0; y < unfocused.getHeight(); ++y)
        for (int x = 0; x < unfocused.getWidth(); ++x)
            ASSERT_EQ (focused.getPixelAt (x, y), unfocused.getPixelAt (x, y)) << x << ", " << y;

    // A click on a knob leaves the focus where it is, on the window (so the
    // mouse never draws an outline) ...
    std::vector<juce::Slider*> knobs;
    // Only knobs actually on the screen, since a hidden one could not be clicked. The last of them
    // is clicked below because Tab goes to the first.
    for (auto* child : window.getChildren())
        if (auto* slider = dynamic_cast<juce::Slider*> (child); slider != nullptr && slider->isShowing())
            knobs.push_back (slider);
    ASSERT_GE (knobs.size(), 2u);

    host.click (*knobs.back());
    EXPECT_EQ (juce::Component::getCurrentlyFocusedComponent(), &window);

    // ... and only Tab brings a control the framework's focus outline, laid
    // over exactly that control, which a click elsewhere leaves focused.
    host.press (juce::KeyPress (juce::KeyPress::tabKey));
    auto* knob = juce::Component::getCurrentlyFocusedComponent();
    ASSERT_NE (knob, nullptr);
    ASSERT_EQ (knob->getParentComponent(), &window);
    // Guards the next step: if Tab had landed on the knob about to be clicked, the click could not
    // show that the focus stays put.
    ASSERT_NE (knob, knobs.back());
    host.click (*knobs.back());
    EXPECT_EQ (juce::Component::getCurrentlyFocusedComponent(), knob);

    // Recognises the outline by its place alone: a visible child other than the knob, with exactly
    // the knob's bounds. No two controls share their bounds, so nothing else in the window fits.
    const auto outlined = [&]
    {
        for (auto* child : window.getChildren())
            if (child != knob && child->isVisible() && child->getBounds() == knob->getBounds())
                return true;

        return false;
    };

    EXPECT_TRUE (pumpUntil (outlined));
}
