#include "Plots.h"

#include <algorithm>
#include <cmath>

namespace coriel::render
{
namespace
{

//==============================================================================
// Look

namespace colours
{
const juce::Colour background { 0xff15171c };
const juce::Colour panel { 0xff1c1f26 };
const juce::Colour majorGrid { 0xff394050 };
const juce::Colour minorGrid { 0xff262b35 };
const juce::Colour text { 0xffc9ced8 };
const juce::Colour dimText { 0xff8a91a0 };
const juce::Colour title { 0xfff1f3f7 };
const juce::Colour left { 0xff4fb3ff };
const juce::Colour right { 0xffff8c5a };
const juce::Colour mid { 0xffe8e8e8 };
const juce::Colour side { 0xffc792ea };
const juce::Colour phase { 0xffffd166 };
const juce::Colour positive { 0xff5ad18a };
const juce::Colour negative { 0xffff6b6b };
const juce::Colour trace { 0xff7dffa8 };
} // namespace colours

juce::Font font (float height, bool bold = false)
{
    return juce::Font (juce::FontOptions (height, bold ? juce::Font::bold : juce::Font::plain));
}

/** An image with a title, a caption and a framed plot area. */
struct Canvas
{
    Canvas (int width, int height, const juce::String& title, const juce::String& caption, juce::BorderSize<int> margins)
        : image (juce::Image::RGB, width, height, true), g (image),
          plot (margins.subtractedFrom (juce::Rectangle<int> (width, height)).toFloat())
    {
        g.fillAll (colours::background);
        g.setColour (colours::panel);
        g.fillRect (plot);
        g.setColour (colours::title);
        g.setFont (font (19.0f, true));
        g.drawText (title, 16, 10, width - 32, 24, juce::Justification::centredLeft);
        g.setColour (colours::dimText);
        g.setFont (font (13.0f));
        g.drawText (caption, 16, 10, width - 32, 24, juce::Justification::centredRight);
    }

    void label (const juce::String& text, juce::Rectangle<float> area, juce::Justification justification, juce::Colour colour = colours::text)
    {
        g.setColour (colour);
        g.setFont (font (13.0f));
        g.drawText (text, area, justification);
    }

    void frame()
    {
        g.setColour (colours::majorGrid);
        g.drawRect (plot, 1.0f);
    }

    juce::Image image;
    juce::Graphics g;
    juce::Rectangle<float> plot;
};

//==============================================================================
// Frequency axis

// Room above the plot for the title line and a legend line.
const juce::BorderSize<int> chartMargins { 62, 64, 46, 24 };

float frequencyX (const juce::Rectangle<float>& plot, double frequency)
{
    const auto position = std::log (frequency / lowestFrequency) / std::log (highestFrequency / lowestFrequency);
    return plot.getX() + (float) position * plot.getWidth();
}

juce::String frequencyText (double frequency)
{
    return frequency >= 1000.0 ? juce::String (frequency / 1000.0, 0) + "k" : juce::String (frequency, 0);
}

void drawFrequencyGrid (Canvas& canvas)
{
    const auto& plot = canvas.plot;

    for (double decade = 10.0; decade <= 10000.0; decade *= 10.0)
    {
        for (int step = 1; step <= 9; ++step)
        {
            const auto frequency = decade * step;

            if (frequency < lowestFrequency || frequency > highestFrequency)
                continue;

            const auto labelled = step == 1 || step == 2 || step == 5;
            const auto x = frequencyX (plot, frequency);
            canvas.g.setColour (labelled ? colours::majorGrid : colours::minorGrid);
            canvas.g.drawVerticalLine (juce::roundToInt (x), plot.getY(), plot.getBottom());

            if (labelled)
                canvas.label (frequencyText (frequency), { x - 30.0f, plot.getBottom() + 4.0f, 60.0f, 16.0f }, juce::Justification::centred);
        }
    }

    canvas.label ("frequency (Hz)", { plot.getX(), plot.getBottom() + 22.0f, plot.getWidth(), 16.0f }, juce::Justification::centred, colours::dimText);
}

/** Horizontal grid lines from `low` to `high` every `step`, labelled every `labelEvery`-th line. */
void drawValueGrid (Canvas& canvas, double low, double high, double step, int labelEvery, const juce::String& unit, int decimals = 0)
{
    const auto& plot = canvas.plot;
    const auto lines = juce::roundToInt ((high - low) / step);

    for (int i = 0; i <= lines; ++i)
    {
        const auto value = low + i * step;
        const auto y = plot.getBottom() - (float) ((value - low) / (high - low)) * plot.getHeight();
        const auto labelled = i % labelEvery == 0;
        canvas.g.setColour (juce::approximatelyEqual (value, 0.0) ? colours::dimText : labelled ? colours::majorGrid : colours::minorGrid);
        canvas.g.drawHorizontalLine (juce::roundToInt (y), plot.getX(), plot.getRight());

        if (labelled)
            canvas.label (juce::String (value, decimals) + unit, { 0.0f, y - 8.0f, plot.getX() - 8.0f, 16.0f }, juce::Justification::centredRight);
    }
}

float valueY (const juce::Rectangle<float>& plot, double value, double low, double high)
{
    const auto clamped = juce::jlimit (low, high, value);
    return plot.getBottom() - (float) ((clamped - low) / (high - low)) * plot.getHeight();
}

/** A curve over the frequency axis; it is broken where `breakBetween` says
    two neighbours must not be joined (a phase wrap). */
template <typename ValueOf, typename BreakBetween>
juce::Path frequencyCurve (const Response& response, const juce::Rectangle<float>& plot, double low, double high,
                           ValueOf valueOf, BreakBetween breakBetween)
{
    juce::Path path;

    for (size_t i = 0; i < response.frequencies.size(); ++i)
    {
        const juce::Point<float> point { frequencyX (plot, response.frequencies[i]), valueY (plot, valueOf (i), low, high) };

        if (i == 0 || breakBetween (i - 1, i))
            path.startNewSubPath (point);
        else
            path.lineTo (point);
    }

    return path;
}

void strokeCurve (Canvas& canvas, const juce::Path& path, juce::Colour colour, float thickness = 2.0f)
{
    canvas.g.saveState();
    canvas.g.reduceClipRegion (canvas.plot.toNearestInt());
    canvas.g.setColour (colour);
    canvas.g.strokePath (path, juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    canvas.g.restoreState();
}

/** A row of colour keys above the plot's right end, clear of the curves. */
void drawLegend (Canvas& canvas, std::initializer_list<std::pair<juce::String, juce::Colour>> entries)
{
    auto x = canvas.plot.getRight() - 76.0f * (float) entries.size();
    const auto y = canvas.plot.getY() - 22.0f;

    for (const auto& [name, colour] : entries)
    {
        canvas.g.setColour (colour);
        canvas.g.fillRect (x, y + 7.0f, 18.0f, 3.0f);
        canvas.label (name, { x + 24.0f, y, 52.0f, 16.0f }, juce::Justification::centredLeft);
        x += 76.0f;
    }
}

double toDb (std::complex<double> value)
{
    return 20.0 * std::log10 (juce::jmax (1.0e-12, std::abs (value)));
}

//==============================================================================
// Goniometer

/** Hit counts of the trace on the picture's pixel grid, scaled so that the
    loudest sample reaches `radius` from the centre. */
std::vector<float> goniometerDensity (const std::vector<juce::Point<float>>& trace, float radius, float& loudest)
{
    loudest = 1.0e-9f;

    for (const auto& p : trace)
        loudest = juce::jmax (loudest, std::abs (p.x), std::abs (p.y));

    std::vector<float> counts ((size_t) (goniometerSize * goniometerSize));
    const auto centre = goniometerSize / 2.0f;

    for (const auto& p : trace)
    {
        const auto across = 0.5f * (p.y - p.x) / loudest * radius; // side, right of centre when R > L
        const auto up = 0.5f * (p.x + p.y) / loudest * radius;     // mid
        const auto column = juce::roundToInt (centre + across), row = juce::roundToInt (centre - up);

        if (juce::isPositiveAndBelow (column, goniometerSize) && juce::isPositiveAndBelow (row, goniometerSize))
            counts[(size_t) (row * goniometerSize + column)] += 1.0f;
    }

    return counts;
}

/** Phosphor-like shading: log of the hit count, dark green to white. */
void paintDensity (juce::Image& image, const std::vector<float>& counts)
{
    const auto most = juce::jmax (1.0f, *std::max_element (counts.begin(), counts.end()));
    juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readWrite);

    for (int row = 0; row < goniometerSize; ++row)
    {
        for (int column = 0; column < goniometerSize; ++column)
        {
            const auto count = counts[(size_t) (row * goniometerSize + column)];

            if (count <= 0.0f)
                continue;

            const auto level = 0.45f + 0.55f * std::log1p (count) / std::log1p (most);
            const auto colour = colours::trace.interpolatedWith (juce::Colours::white, juce::jmax (0.0f, level - 0.8f) * 2.5f);
            pixels.setPixelColour (column, row, pixels.getPixelColour (column, row).interpolatedWith (colour, level));
        }
    }
}

void drawGoniometerGuides (Canvas& canvas, float radius)
{
    const auto c = goniometerSize / 2.0f;
    auto& g = canvas.g;
    g.setColour (colours::majorGrid);
    const float dashes[] = { 4.0f, 4.0f };
    g.drawDashedLine ({ c, c - radius, c, c + radius }, dashes, 2);
    g.drawDashedLine ({ c - radius, c, c + radius, c }, dashes, 2);
    const auto d = radius * 0.5f;
    g.drawDashedLine ({ c - d, c - d, c + d, c + d }, dashes, 2);
    g.drawDashedLine ({ c + d, c - d, c - d, c + d }, dashes, 2);

    juce::Path diamond;
    diamond.addPolygon ({ c, c }, 4, radius, 0.0f);
    g.strokePath (diamond, juce::PathStrokeType (1.0f));

    canvas.label ("M", { c - 20.0f, c - radius - 20.0f, 40.0f, 16.0f }, juce::Justification::centred);
    canvas.label ("L", { c - d - 26.0f, c - d - 26.0f, 20.0f, 16.0f }, juce::Justification::centred, colours::left);
    canvas.label ("R", { c + d + 6.0f, c - d - 26.0f, 20.0f, 16.0f }, juce::Justification::centred, colours::right);
    canvas.label ("-S", { c - radius - 30.0f, c - 8.0f, 26.0f, 16.0f }, juce::Justification::centredRight);
    canvas.label ("+S", { c + radius + 4.0f, c - 8.0f, 26.0f, 16.0f }, juce::Justification::centredLeft);
}

//==============================================================================
// Time axis

double niceTimeStep (double seconds)
{
    const double steps[] = { 0.25, 0.5, 1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600 };

    for (auto step : steps)
        if (seconds / step <= 12.0)
            return step;

    return 7200.0;
}

juce::String timeText (double seconds, double step)
{
    if (step >= 60.0)
        return juce::String ((int) seconds / 60) + ":" + juce::String ((int) seconds % 60).paddedLeft ('0', 2);

    return juce::String (seconds, step < 0.5 ? 2 : step < 1.0 ? 1 : 0) + " s";
}

void drawTimeGrid (Canvas& canvas, double totalSeconds)
{
    const auto& plot = canvas.plot;
    const auto step = niceTimeStep (totalSeconds);

    for (double t = 0.0; t <= totalSeconds + 1.0e-9; t += step)
    {
        const auto x = plot.getX() + (float) (t / totalSeconds) * plot.getWidth();
        canvas.g.setColour (colours::minorGrid);
        canvas.g.drawVerticalLine (juce::roundToInt (x), plot.getY(), plot.getBottom());
        canvas.label (timeText (t, step), { x - 30.0f, plot.getBottom() + 4.0f, 60.0f, 16.0f }, juce::Justification::centred);
    }
}

struct ColumnSummary
{
    float low = 0.0f, high = 0.0f, mean = 0.0f;
    bool empty = true;
};

/** What the values falling into one pixel column say: their range and mean. */
ColumnSummary summarise (const std::vector<float>& values, size_t first, size_t last)
{
    ColumnSummary summary;
    int count = 0;

    for (auto i = first; i < last && i < values.size(); ++i)
    {
        if (std::isnan (values[i]))
            continue;

        summary.low = summary.empty ? values[i] : juce::jmin (summary.low, values[i]);
        summary.high = summary.empty ? values[i] : juce::jmax (summary.high, values[i]);
        summary.mean += values[i];
        summary.empty = false;
        ++count;
    }

    if (count > 0)
        summary.mean /= (float) count;

    return summary;
}

/** Per pixel column: the mean filled from zero (green above, red below), the
    spread of the windows in the column as a faint band, and the mean as a line. */
void drawCorrelationColumns (Canvas& canvas, const std::vector<float>& values)
{
    const auto& plot = canvas.plot;
    const auto columns = (int) plot.getWidth();
    const auto zero = valueY (plot, 0.0, -1.0, 1.0);
    juce::Path meanLine;
    bool joined = false;

    for (int column = 0; column < columns; ++column)
    {
        const auto first = (size_t) ((double) column * (double) values.size() / columns);
        const auto last = juce::jmax (first + 1, (size_t) ((double) (column + 1) * (double) values.size() / columns));
        const auto summary = summarise (values, first, last);

        if (summary.empty)
        {
            joined = false;
            continue;
        }

        const auto x = plot.getX() + (float) column;
        const auto y = valueY (plot, summary.mean, -1.0, 1.0);
        const auto top = valueY (plot, summary.high, -1.0, 1.0), bottom = valueY (plot, summary.low, -1.0, 1.0);
        canvas.g.setColour ((summary.mean >= 0.0f ? colours::positive : colours::negative).withAlpha (0.35f));
        canvas.g.fillRect (x, juce::jmin (y, zero), 1.0f, std::abs (y - zero));
        canvas.g.setColour (colours::positive.withAlpha (0.25f));
        canvas.g.fillRect (x, top, 1.0f, bottom - top);

        if (joined)
            meanLine.lineTo (x, y);
        else
            meanLine.startNewSubPath (x, y);

        joined = true;
    }

    strokeCurve (canvas, meanLine, colours::positive.brighter (0.3f), 1.5f);
}

//==============================================================================
// Families of curves

// The legend sits in a column right of the plot, so a dozen settings fit.
const juce::BorderSize<int> sweepMargins { 62, 64, 46, 196 };

/** The colour of setting `index` of `count`: a sequence from dark violet
    through blue and green to pale yellow that rises steadily in lightness,
    so neighbours stay apart even printed in grey. */
juce::Colour sweepColour (size_t index, size_t count)
{
    const juce::Colour stops[] = { juce::Colour (0xff6b4fc4), juce::Colour (0xff2f98d6), juce::Colour (0xff5ccf8c), juce::Colour (0xfff7f29a) };
    const auto position = count > 1 ? 3.0f * (float) index / (float) (count - 1) : 3.0f;
    const auto stop = juce::jmin (2, (int) position);
    return stops[stop].interpolatedWith (stops[stop + 1], position - (float) stop);
}

/** Each setting also has its own dash pattern (solid, long, dotted,
    dash-dot, in turn), for readers who cannot tell the colours apart. */
juce::Array<float> sweepDashes (size_t index)
{
    switch (index % 4)
    {
        case 1:  return { 12.0f, 6.0f };
        case 2:  return { 2.5f, 4.5f };
        case 3:  return { 14.0f, 5.0f, 2.5f, 5.0f };
        default: return {};
    }
}

/** The path's pieces: the framework's dashing would join them up again. */
std::vector<juce::Path> subPaths (const juce::Path& path)
{
    std::vector<juce::Path> pieces;

    for (juce::Path::Iterator element (path); element.next();)
    {
        if (element.elementType == juce::Path::Iterator::startNewSubPath)
            pieces.emplace_back().startNewSubPath (element.x1, element.y1);
        else if (element.elementType == juce::Path::Iterator::lineTo && ! pieces.empty())
            pieces.back().lineTo (element.x1, element.y1);
    }

    return pieces;
}

void strokeSweepCurve (Canvas& canvas, const juce::Path& path, size_t index, size_t count)
{
    const juce::PathStrokeType stroke (2.2f, juce::PathStrokeType::curved, juce::PathStrokeType::butt);
    const auto dashes = sweepDashes (index);
    juce::Path drawn;

    if (dashes.isEmpty())
        drawn = path;
    else
        for (const auto& piece : subPaths (path))
        {
            juce::Path dashed;
            stroke.createDashedStroke (dashed, piece, dashes.data(), dashes.size());
            drawn.addPath (dashed);
        }

    canvas.g.saveState();
    canvas.g.reduceClipRegion (canvas.plot.toNearestInt());
    canvas.g.setColour (sweepColour (index, count));

    if (dashes.isEmpty())
        canvas.g.strokePath (drawn, stroke);
    else
        canvas.g.fillPath (drawn);

    canvas.g.restoreState();
}

/** The control's name, then one sample of each curve with its setting. */
void drawSweepLegend (Canvas& canvas, const std::vector<SweepCurve>& curves, const juce::String& control)
{
    const auto x = canvas.plot.getRight() + 20.0f;
    auto y = canvas.plot.getY();
    canvas.g.setColour (colours::title);
    canvas.g.setFont (font (14.0f, true));
    canvas.g.drawFittedText (control, juce::Rectangle<float> (x, y, 170.0f, 20.0f).toNearestInt(), juce::Justification::centredLeft, 1);
    y += 28.0f;

    for (size_t i = 0; i < curves.size(); ++i, y += 24.0f)
    {
        const auto saved = canvas.plot;
        canvas.plot = { x, y, 36.0f, 16.0f }; // the sample is clipped to its own box
        juce::Path sample;
        sample.startNewSubPath (x, y + 8.0f);
        sample.lineTo (x + 36.0f, y + 8.0f);
        strokeSweepCurve (canvas, sample, i, curves.size());
        canvas.plot = saved;
        canvas.label (curves[i].setting, { x + 44.0f, y, 126.0f, 16.0f }, juce::Justification::centredLeft);
    }
}

/** Below -120 dB an output carries nothing whose phase could be read. */
bool audible (std::complex<double> value)
{
    return std::abs (value) > 1.0e-6;
}

} // namespace

//==============================================================================
juce::Image drawPhaseDifference (const Response& response, const juce::String& caption)
{
    Canvas canvas (chartWidth, chartHeight, "Phase difference, left minus right", caption, chartMargins);
    drawFrequencyGrid (canvas);
    drawValueGrid (canvas, -180.0, 180.0, 45.0, 2, juce::String (juce::CharPointer_UTF8 ("\xc2\xb0")));

    const auto phase = [&] (size_t i) { return response.phaseDifference (i); };
    const auto wraps = [&] (size_t a, size_t b) { return std::abs (phase (a) - phase (b)) > 180.0; };
    strokeCurve (canvas, frequencyCurve (response, canvas.plot, -180.0, 180.0, phase, wraps), colours::phase);
    canvas.frame();
    return canvas.image;
}

juce::Image drawMagnitudes (const Response& response, const juce::String& caption)
{
    Canvas canvas (chartWidth, chartHeight, "Magnitude of left, right, mid and side", caption, chartMargins);

    double loudest = -120.0;
    for (size_t i = 0; i < response.frequencies.size(); ++i)
        loudest = juce::jmax (loudest, toDb (response.left[i]), toDb (response.right[i]), toDb (response.mid (i)));

    const auto high = 6.0 * std::ceil ((loudest + 3.0) / 6.0);
    const auto low = high - 60.0;
    drawFrequencyGrid (canvas);
    drawValueGrid (canvas, low, high, 6.0, 2, " dB");

    const auto never = [] (size_t, size_t) { return false; };
    strokeCurve (canvas, frequencyCurve (response, canvas.plot, low, high, [&] (size_t i) { return toDb (response.side (i)); }, never), colours::side);
    strokeCurve (canvas, frequencyCurve (response, canvas.plot, low, high, [&] (size_t i) { return toDb (response.mid (i)); }, never), colours::mid);
    strokeCurve (canvas, frequencyCurve (response, canvas.plot, low, high, [&] (size_t i) { return toDb (response.right[i]); }, never), colours::right);
    strokeCurve (canvas, frequencyCurve (response, canvas.plot, low, high, [&] (size_t i) { return toDb (response.left[i]); }, never), colours::left, 1.5f);
    drawLegend (canvas, { { "left", colours::left }, { "right", colours::right }, { "mid", colours::mid }, { "side", colours::side } });
    canvas.frame();
    return canvas.image;
}

juce::Image drawGoniometer (const std::vector<juce::Point<float>>& trace, const juce::String& caption)
{
    Canvas canvas (goniometerSize, goniometerSize, "Goniometer", {}, { 0, 0, 0, 0 });
    const auto radius = goniometerSize * 0.5f - 64.0f;
    float loudest = 0.0f;
    const auto counts = goniometerDensity (trace, radius, loudest);

    drawGoniometerGuides (canvas, radius);
    paintDensity (canvas.image, counts);
    canvas.label (caption, { 16.0f, goniometerSize - 48.0f, goniometerSize - 32.0f, 16.0f }, juce::Justification::centredLeft, colours::dimText);
    canvas.label ("edge of the diamond: " + juce::String (juce::Decibels::gainToDecibels (loudest), 1) + " dBFS",
                  { 16.0f, goniometerSize - 28.0f, goniometerSize - 32.0f, 16.0f }, juce::Justification::centredLeft, colours::dimText);
    return canvas.image;
}

juce::Image drawCorrelation (const std::vector<float>& values, double hopSeconds, const juce::String& caption)
{
    Canvas canvas (chartWidth, correlationHeight, "Correlation of left and right over time", caption, chartMargins);
    drawTimeGrid (canvas, juce::jmax (hopSeconds, (double) values.size() * hopSeconds));
    drawValueGrid (canvas, -1.0, 1.0, 0.5, 1, {}, 1);
    canvas.label ("+1 mono, 0 unrelated, -1 out of phase", { canvas.plot.getX(), canvas.plot.getBottom() + 22.0f, canvas.plot.getWidth(), 16.0f },
                  juce::Justification::centredRight, colours::dimText);
    drawCorrelationColumns (canvas, values);
    canvas.frame();
    return canvas.image;
}

juce::Image drawSweepPhaseDifference (const std::vector<SweepCurve>& curves, const juce::String& control, const juce::String& caption)
{
    Canvas canvas (chartWidth, chartHeight, "Phase difference, left minus right", caption, sweepMargins);
    drawFrequencyGrid (canvas);
    drawValueGrid (canvas, -180.0, 180.0, 45.0, 2, juce::String (juce::CharPointer_UTF8 ("\xc2\xb0")));

    for (size_t c = 0; c < curves.size(); ++c)
    {
        const auto& response = curves[c].response;
        const auto phase = [&] (size_t i) { return response.phaseDifference (i); };
        const auto silent = [&] (size_t i) { return ! audible (response.left[i]) || ! audible (response.right[i]); };
        // More than a third of a turn between neighbouring frequencies is a
        // wrap past +/-180 degrees or a notch: left as a gap, not a wall.
        const auto breaks = [&] (size_t a, size_t b) { return std::abs (phase (a) - phase (b)) > 120.0 || silent (a) || silent (b); };
        strokeSweepCurve (canvas, frequencyCurve (response, canvas.plot, -180.0, 180.0, phase, breaks), c, curves.size());
    }

    drawSweepLegend (canvas, curves, control);
    canvas.frame();
    return canvas.image;
}

juce::Image drawSweepMagnitudes (const std::vector<SweepCurve>& curves, const juce::String& control, const juce::String& caption)
{
    using Part = std::complex<double> (*) (const Response&, size_t);
    const std::pair<const char*, Part> panels[] = {
        { "left", [] (const Response& r, size_t i) { return r.left[i]; } },
        { "right", [] (const Response& r, size_t i) { return r.right[i]; } },
        { "mid: what a mono fold-down keeps", [] (const Response& r, size_t i) { return r.mid (i); } },
    };

    Canvas canvas (chartWidth, sweepMagnitudesHeight, "Magnitude of left, right and mid", caption, sweepMargins);
    const auto whole = canvas.plot;
    const auto gap = 48.0f;
    const auto panelHeight = (whole.getHeight() - 2.0f * gap) / 3.0f;

    double loudest = -120.0;
    for (const auto& curve : curves)
        for (size_t i = 0; i < curve.response.frequencies.size(); ++i)
            for (const auto& panel : panels)
                loudest = juce::jmax (loudest, toDb (panel.second (curve.response, i)));

    // The top on a labelled line (every 12 dB), so that 0 dB is labelled too.
    const auto high = 12.0 * std::ceil ((loudest + 3.0) / 12.0);
    const auto low = high - 60.0;
    canvas.g.setColour (colours::background);
    canvas.g.fillRect (whole);

    for (size_t p = 0; p < 3; ++p)
    {
        canvas.plot = { whole.getX(), whole.getY() + (float) p * (panelHeight + gap), whole.getWidth(), panelHeight };
        canvas.g.setColour (colours::panel);
        canvas.g.fillRect (canvas.plot);
        drawFrequencyGrid (canvas);
        drawValueGrid (canvas, low, high, 6.0, 2, " dB");

        const auto part = panels[p].second;
        const auto never = [] (size_t, size_t) { return false; };

        for (size_t c = 0; c < curves.size(); ++c)
        {
            const auto& response = curves[c].response;
            const auto level = [&] (size_t i) { return toDb (part (response, i)); };
            strokeSweepCurve (canvas, frequencyCurve (response, canvas.plot, low, high, level, never), c, curves.size());
        }

        canvas.label (panels[p].first, canvas.plot.reduced (10.0f, 6.0f).removeFromTop (16.0f), juce::Justification::centredLeft, colours::title);
        canvas.frame();
    }

    canvas.plot = whole;
    drawSweepLegend (canvas, curves, control);
    return canvas.image;
}

} // namespace coriel::render
