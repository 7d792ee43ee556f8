// A minimal SVG document builder with XML escaping; no external dependency.
#ifndef BRELLIS_TOOL_SVG_WRITER_H
#define BRELLIS_TOOL_SVG_WRITER_H

#include <string>

namespace brellis_tool {

std::string xml_escape(const std::string& text);

class SvgDocument {
public:
    SvgDocument(double width, double height, const std::string& title);

    // Shapes inside a group take the group's paint, which keeps a plot of many dots small.
    void begin_group(const std::string& attributes);
    void end_group();
    void rect(double x, double y, double w, double h, const std::string& attributes);
    void circle(double cx, double cy, double r);
    void line(double x1, double y1, double x2, double y2);
    void text(double x, double y, const std::string& content, const std::string& attributes);

    // The finished document; the builder is not used afterwards.
    std::string finish();

private:
    std::string out_;
    int open_groups_ = 0;
};

}  // namespace brellis_tool

#endif
