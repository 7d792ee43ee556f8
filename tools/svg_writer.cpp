// SVG elements written as text, numbers rounded to hundredths of a pixel.
#include "svg_writer.h"

#include <cstdio>

#include "text_lines.h"

namespace brellis_tool {

namespace {

// Builds an SVG document by appending elements to one string. The constructor writes the header,
// so the size must be known before any shape is added, and finish closes whatever groups remain
// open along with the root. Coordinates share one compact number format. Titles and text content
// are escaped, but attribute strings are inserted as given, so callers must pass well-formed
// attributes.
std::string number(double x) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.2f", x);
    std::string text = buffer;
    // Trailing zeros carry nothing and make large plots larger.
    while (text.back() == '0') text.pop_back();
    // The decimal point stops the zero stripping, so 480.00 becomes 480 rather than 48, and 12.50
    // becomes 12.5.
    if (text.back() == '.') text.pop_back();
    // A tiny negative such as -0.001 rounds to -0.00 and is stripped to -0.
    return text == "-0" ? "0" : text;
}

}  // namespace

std::string xml_escape(const std::string& text) {
    std::string out;
    for (size_t k = 0; k < text.size(); ++k) {
        const char c = text[k];
        if (static_cast<unsigned char>(c) >= 0x80) {
            const size_t length = utf8_sequence_length(text, k);
            if (length == 0) {
                // Only the offending byte is replaced; scanning resumes at the next one, so a
                // broken sequence may yield several question marks.
                out += '?';
            } else {
                out.append(text, k, length);
                // The loop's own increment steps over the last byte of the sequence.
                k += length - 1;
            }
            continue;
        }
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default:
                // Control characters other than tab and line breaks are not allowed in XML at all.
                if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') out += '?';
                else out += c;
        }
    }
    return out;
}

SvgDocument::SvgDocument(double width, double height, const std::string& title) {
    out_ = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
           number(width) + "\" height=\"" + number(height) + "\" viewBox=\"0 0 " + number(width) + " " +
           number(height) + "\">\n<title>" + xml_escape(title) + "</title>\n";
}

void SvgDocument::begin_group(const std::string& attributes) {
    out_ += "<g " + attributes + ">\n";
    // This count is what finish relies on to close open groups, so groups must be opened and
    // closed through these two methods.
    open_groups_ += 1;
}

void SvgDocument::end_group() {
    out_ += "</g>\n";
    open_groups_ -= 1;
}

void SvgDocument::rect(double x, double y, double w, double h, const std::string& attributes) {
    out_ += "<rect x=\"" + number(x) + "\" y=\"" + number(y) + "\" width=\"" + number(w) + "\" height=\"" + number(h) +
            "\"" + (attributes.empty() ? "" : " " + attributes) + "/>\n";
}

void SvgDocument::circle(double cx, double cy, double r) {
    out_ += "<circle cx=\"" + number(cx) + "\" cy=\"" + number(cy) + "\" r=\"" + number(r) + "\"/>\n";
}

void SvgDocument::line(double x1, double y1, double x2, double y2) {
    out_ += "<line x1=\"" + number(x1) + "\" y1=\"" + number(y1) + "\" x2=\"" + number(x2) + "\" y2=\"" + number(y2) +
            "\"/>\n";
}

void SvgDocument::text(double x, double y, const std::string& content, const std::string& attributes) {
    out_ += "<text x=\"" + number(x) + "\" y=\"" + number(y) + "\"" + (attributes.empty() ? "" : " " + attributes) +
            ">" + xml_escape(content) + "</text>\n";
}

// A second call would append another closing svg tag.
std::string SvgDocument::finish() {
    while (open_groups_ > 0) end_group();
    out_ += "</svg>\n";
    return out_;
}

}  // namespace brellis_tool
