// app/startup_dialog: mode list, OK rules and keyboard rules first (pure),
// then the window: one SDL window with a GL context, drawn by Dear ImGui.
//
// Sections: mode list and OK | keyboard | layout | window and frame loop
#include "app/startup_dialog.h"
#include "platform/window.h"

#include <SDL.h>
#include <SDL_opengl.h>
#include <imgui.h>
#include <imgui_impl_opengl2.h>
#include <imgui_impl_sdl.h>

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/dialog_picture.h"
#include "render/frame_state.h"
#include "render/numeric.h"

namespace app {

// Turns the primary display's modes into lines of text, lets the user pick one, and parses the
// picked line back into a width and height. runStartupDialog drives it: it opens a DialogWindow,
// fills a Dialog, then alternates between SDL events and redraws until Dialog::result leaves
// Running. Keys and window drags are handled in handleEvent, clicks on controls by the ImGui
// widgets under drawFrame; both change the same Dialog, which keeps focus and selection in step.
// On OK the size goes to render::screenWidth and render::screenHeight and the full-screen choice
// to chosenFullscreen; on Cancel all three stay untouched.
int chosenFullscreen = 0;

// ---------------------------------------------------------------- mode list and OK

void buildModeList(const platform::DisplayModeList& modes, ModeList& list) {
    // The list has MaxModeEntries slots, the same number as MaxDisplayModes, and a mode adds at
    // most one entry, so a count in this range cannot overrun it.
    assert(modes.count >= 0 && modes.count <= platform::MaxDisplayModes && "mode count out of range");
    list.count = 0;
    // Each listed mode goes to the top, so walking the modes backwards and
    // appending gives the same list.
    for (int j = modes.count - 1; j >= 0; --j) {
        const platform::DisplayMode& mode = modes.modes[j];
        // A mode of exactly 32 bits passes; one of 24 is skipped and leaves no gap, because
        // list.count advances only for modes that are written.
        if (mode.bitsPerPixel < MinListedBitsPerPixel) continue;
        // Four ints of at most 11 characters plus 12 fixed ones make 56, so an entry fits its 64
        // characters even with extreme values. parseModeEntry reads this text back, so the format
        // and its separators must change together.
        std::snprintf(list.entries[list.count].data(), ModeEntryCapacity, "%ix%i, %i bpp @ %iHz",
                      mode.width, mode.height, mode.bitsPerPixel, mode.refreshRate);
        ++list.count;
    }
}

namespace {

// strtok's rule without its hidden state: skip leading separators, the token
// runs to the next separator. Returns the token's start, or nullptr; `next`
// is where the following search begins.
const char* nextToken(const char* from, const char* separators, const char*& end, const char*& next) {
    // For "1920x1080, 32 bpp @ 60Hz" a search with "x" yields "1920" and leaves next on "1080"; a
    // search from there with " ,H" yields "1080", ended by the comma.
    from += std::strspn(from, separators);
    // On this path end and next keep their old values, so callers test the result before they use
    // either.
    if (*from == '\0') return nullptr;
    end = from + std::strcspn(from, separators);
    // At the end of the text next stays on the terminator instead of passing it, so a further
    // search finds nothing rather than reading beyond the string.
    next = *end ? end + 1 : end;
    return from;
}

// A token read as a decimal number, truncated toward zero.
int tokenValue(const char* begin, const char* end) {
    char text[ModeEntryCapacity];
    // strtod needs a terminated string and the token is a slice of a longer one, hence the copy. A
    // token longer than 63 characters is cut to fit the buffer.
    size_t length = std::min(static_cast<size_t>(end - begin), sizeof text - 1);
    std::memcpy(text, begin, length);
    text[length] = '\0';
    // Text that does not start with a number reads as 0, which parseModeEntry then rejects as not
    // positive.
    return render::truncToInt32(std::strtod(text, nullptr));
}

} // namespace

bool parseModeEntry(const char* text, int& width, int& height) {
    // Both outputs are set even on failure, but a failure can leave one filled: "640x" returns
    // false with width 640 and height 0. Callers must go by the return value.
    width = height = 0;
    if (!text) return false;
    const char *end = nullptr, *next = nullptr;
    const char* first = nextToken(text, "x", end, next);
    if (!first) return false;
    width = tokenValue(first, end);
    const char* second = nextToken(next, " ,H", end, next);
    if (!second) return false;
    height = tokenValue(second, end);
    return width > 0 && height > 0;
}

DialogChoice okChoice(const ModeList& list, int selected, bool fullscreenChecked,
                      const platform::DisplayMode& desktop) {
    DialogChoice choice;
    // The range test comes first, so an index of -1 never reaches the array. A failed parse may
    // already have written into choice; the fallback below overwrites both sizes.
    if (selected >= 0 && selected < list.count &&
        parseModeEntry(list.entries[selected].data(), choice.width, choice.height)) {
        choice.fullscreen = fullscreenChecked ? 1 : 0;
        choice.fromList = true;
        return choice;
    }
    // The desktop size counts only when both sides are positive, so a half-known mode never gets
    // mixed with the fallback size.
    bool desktopKnown = desktop.width > 0 && desktop.height > 0;
    choice.width = desktopKnown ? desktop.width : FallbackWidth;
    choice.height = desktopKnown ? desktop.height : FallbackHeight;
    // The check box is ignored here: full screen applies only to a mode taken from the list.
    choice.fullscreen = 0;
    choice.fromList = false;
    return choice;
}

// ---------------------------------------------------------------- keyboard

int moveSelection(int selected, int count, DialogKey key, int pageRows) {
    // -1 is the "no selection" value that okChoice and drawList also understand.
    if (count <= 0) return -1;
    // A page of zero or fewer rows would make Page Up and Page Down stand still or run backwards.
    pageRows = std::max(1, pageRows);
    int last = count - 1;
    if (selected < 0 || selected > last) {
        // Nothing selected yet: End picks the last entry, any other key the first.
        return key == DialogKey::End ? last : 0;
    }
    switch (key) {
    case DialogKey::Up: return std::max(0, selected - 1);
    case DialogKey::Down: return std::min(last, selected + 1);
    case DialogKey::Home: return 0;
    case DialogKey::End: return last;
    // Clamped like the single steps: from row 3 with 7 rows a page, Page Up gives max(0, -4),
    // which is row 0.
    case DialogKey::PageUp: return std::max(0, selected - pageRows);
    case DialogKey::PageDown: return std::min(last, selected + pageRows);
    }
    return selected;
}

namespace {

// ---------------------------------------------------------------- layout

// The layout is kept in dialog units; one unit is 1.75 pixels both ways,
// which makes the 183 x 121 unit picture frame exactly the 320 x 212 picture.
constexpr float PixelsPerUnit = 1.75f;

// A rectangle in dialog units, measured from the dialog's top left corner. Drawing and hit testing
// both convert it with toPixels, so a control reacts exactly where it is painted.
struct UnitRect {
    int x, y, width, height;
};

// The window comes out at 338 x 404 pixels: 193 x 1.75 is 337.75 and 231 x 1.75 is 404.25, each
// rounded to the nearest pixel.
constexpr int DialogUnitsWide = 193;
constexpr int DialogUnitsHigh = 231;
constexpr UnitRect OkRect{120, 195, 30, 14};
constexpr UnitRect CancelRect{155, 195, 30, 14};
constexpr UnitRect PictureRect{5, 5, 183, 121};
constexpr UnitRect FullscreenRect{10, 200, 46, 8};
constexpr UnitRect ListRect{5, 130, 180, 61};

constexpr float FontPixels = 14.0f; // about 9 points of a sans font at 96 dpi
constexpr const char* FontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Adding a half before the cast rounds to nearest for values that are not negative, which is all
// the layout holds: 183 units are 320.25 pixels and become 320, 121 are 211.75 and become 212.
int toPixels(int units) { return static_cast<int>(units * PixelsPerUnit + 0.5f); }
ImVec2 origin(const UnitRect& r) { return ImVec2(float(toPixels(r.x)), float(toPixels(r.y))); }
ImVec2 extent(const UnitRect& r) { return ImVec2(float(toPixels(r.width)), float(toPixels(r.height))); }

bool contains(const UnitRect& r, int x, int y) {
    // The right and bottom edges are excluded. The far edge is the rounded origin plus the rounded
    // size, as in the drawing; rounding the unit sum instead could differ by a pixel. OK spans x
    // from 210 to 262.
    return x >= toPixels(r.x) && y >= toPixels(r.y) && x < toPixels(r.x) + toPixels(r.width) &&
           y < toPixels(r.y) + toPixels(r.height);
}

// Tab order of the controls that take the focus.
enum class Control : int { Ok = 0, Cancel = 1, Fullscreen = 2, List = 3 };
// Tab steps modulo this number, so it must match the enumerators of Control, which have to stay
// contiguous from 0.
constexpr int ControlCount = 4;

// The control under a point of the dialog; false for the body (which drags).
bool controlAt(int x, int y, Control& control) {
    // The rectangles do not overlap, so the order of the tests does not matter. The picture is not
    // tested, so a press on it counts as the body and starts a drag.
    if (contains(OkRect, x, y)) control = Control::Ok;
    else if (contains(CancelRect, x, y)) control = Control::Cancel;
    else if (contains(FullscreenRect, x, y)) control = Control::Fullscreen;
    else if (contains(ListRect, x, y)) control = Control::List;
    else return false;
    return true;
}

// Stands apart from the two final results, 1 for OK and 0 for Cancel.
constexpr int Running = -1;

// The state shared by event handling and drawing. Setting result ends the loop in
// runStartupDialog; the remaining fields carry over from frame to frame.
struct Dialog {
    ModeList list;
    int selected = -1;
    bool fullscreen = true;
    Control focus = Control::Ok; // the first control of the tab order
    // A request from navigate to drawList, which alone knows the row positions; it is cleared once
    // the list has been drawn.
    bool scrollToSelection = false;
    // Measured by drawList each time it draws. The first frame is rendered before the event loop
    // starts, so the page keys find a real row count.
    int pageRows = 1;
    int result = Running;
    // Dragging by the body: where the mouse and the window were at the press.
    bool dragging = false;
    int dragMouseX = 0, dragMouseY = 0, dragWindowX = 0, dragWindowY = 0;
};

// The single place where a control takes effect, reached by Space through handleKey and by a click
// through drawButton. The list has no action of its own, so Space on it does nothing.
void press(Dialog& d, Control control) {
    switch (control) {
    case Control::Ok: d.result = 1; break;
    case Control::Cancel: d.result = 0; break;
    case Control::Fullscreen: d.fullscreen = !d.fullscreen; break;
    case Control::List: break;
    }
}

void navigate(Dialog& d, DialogKey key) {
    d.selected = moveSelection(d.selected, d.list.count, key, d.pageRows);
    // The arrow and page keys work whichever control has the focus, and take the focus to the
    // list.
    d.focus = Control::List;
    d.scrollToSelection = true;
}

// Keys act on their key-down event, so a tap that begins and ends between
// two frames still counts.
void handleKey(Dialog& d, const SDL_Keysym& key) {
    switch (key.sym) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
        // A focused push button takes Enter; elsewhere OK is the default button.
        d.result = d.focus == Control::Cancel ? 0 : 1;
        break;
    case SDLK_ESCAPE: d.result = 0; break;
    case SDLK_SPACE: press(d, d.focus); break;
    case SDLK_TAB: {
        // Going back one control is adding three modulo four, which avoids a negative remainder:
        // Shift+Tab on OK gives (0 + 3) % 4, the list.
        int step = (key.mod & KMOD_SHIFT) ? ControlCount - 1 : 1;
        d.focus = static_cast<Control>((static_cast<int>(d.focus) + step) % ControlCount);
        break;
    }
    case SDLK_UP: navigate(d, DialogKey::Up); break;
    case SDLK_DOWN: navigate(d, DialogKey::Down); break;
    case SDLK_HOME: navigate(d, DialogKey::Home); break;
    case SDLK_END: navigate(d, DialogKey::End); break;
    case SDLK_PAGEUP: navigate(d, DialogKey::PageUp); break;
    case SDLK_PAGEDOWN: navigate(d, DialogKey::PageDown); break;
    default: break;
    }
}

void handleEvent(Dialog& d, SDL_Window* window, const SDL_Event& event) {
    switch (event.type) {
    case SDL_QUIT: d.result = 0; break;
    case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_CLOSE) d.result = 0;
        break;
    case SDL_KEYDOWN: handleKey(d, event.key.keysym); break;
    case SDL_MOUSEBUTTONDOWN:
        if (event.button.button == SDL_BUTTON_LEFT) {
            Control control;
            // Only the focus moves at the press. The action itself comes from the ImGui widget in
            // drawFrame, so running press here as well would toggle or trigger things twice.
            if (controlAt(event.button.x, event.button.y, control)) {
                d.focus = control;
            } else {
                d.dragging = true;
                // Global coordinates are needed because the window moves under the pointer;
                // positions relative to the window would shift with each move and feed back into
                // the drag.
                SDL_GetGlobalMouseState(&d.dragMouseX, &d.dragMouseY);
                SDL_GetWindowPosition(window, &d.dragWindowX, &d.dragWindowY);
                // Without the capture, a fast drag that leaves the window would lose its motion
                // events and its button release.
                SDL_CaptureMouse(SDL_TRUE);
            }
        }
        break;
    case SDL_MOUSEMOTION:
        if (d.dragging) {
            int x, y;
            SDL_GetGlobalMouseState(&x, &y);
            // Measured from the press, not from the last event, so errors cannot add up: a window
            // at 400 pressed at 500 stands at 430 when the mouse reaches 530.
            SDL_SetWindowPosition(window, d.dragWindowX + x - d.dragMouseX, d.dragWindowY + y - d.dragMouseY);
        }
        break;
    case SDL_MOUSEBUTTONUP:
        if (event.button.button == SDL_BUTTON_LEFT && d.dragging) {
            d.dragging = false;
            SDL_CaptureMouse(SDL_FALSE);
        }
        break;
    default: break;
    }
}

// ---------------------------------------------------------------- drawing

ImU32 rgb(int r, int g, int b) { return IM_COL32(r, g, b, 255); }

// A plain light style close to a native dialog: flat grey face, white
// fields, thin borders, blue selection.
void applyStyle() {
    // Needs a current ImGui context. The light preset fills the whole colour table first, so
    // colours not set below still suit the style.
    ImGuiStyle& style = ImGui::GetStyle();
    ImGui::StyleColorsLight(&style);
    style.WindowPadding = ImVec2(0, 0);
    style.WindowRounding = 0;
    style.WindowBorderSize = 0;
    style.ChildRounding = 0;
    style.FrameRounding = 0;
    style.FrameBorderSize = 1;
    style.FramePadding = ImVec2(2, 1);
    style.ItemSpacing = ImVec2(4, 1);
    style.ItemInnerSpacing = ImVec2(5, 0);
    style.ScrollbarSize = 16;
    style.ScrollbarRounding = 0;
    style.GrabRounding = 0;
    style.AntiAliasedLines = false;
    ImVec4* c = style.Colors;
    // ImGui keeps colours as floats from 0 to 1, so 225 is stored as about 0.88. The reference
    // into style.Colors is valid as long as the context lives.
    auto set = [&](ImGuiCol index, int r, int g, int b, int a = 255) {
        c[index] = ImVec4(r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f);
    };
    set(ImGuiCol_WindowBg, 240, 240, 240);
    set(ImGuiCol_ChildBg, 255, 255, 255, 0);
    set(ImGuiCol_Text, 0, 0, 0);
    set(ImGuiCol_Border, 122, 122, 122);
    set(ImGuiCol_BorderShadow, 0, 0, 0, 0);
    set(ImGuiCol_FrameBg, 255, 255, 255);
    set(ImGuiCol_FrameBgHovered, 255, 255, 255);
    set(ImGuiCol_FrameBgActive, 204, 228, 247);
    set(ImGuiCol_CheckMark, 0, 0, 0);
    set(ImGuiCol_Button, 225, 225, 225);
    set(ImGuiCol_ButtonHovered, 229, 241, 251);
    set(ImGuiCol_ButtonActive, 204, 228, 247);
    set(ImGuiCol_Header, 0, 120, 215);
    set(ImGuiCol_HeaderHovered, 0, 120, 215);
    set(ImGuiCol_HeaderActive, 0, 120, 215);
    set(ImGuiCol_ScrollbarBg, 240, 240, 240);
    set(ImGuiCol_ScrollbarGrab, 205, 205, 205);
    set(ImGuiCol_ScrollbarGrabHovered, 166, 166, 166);
    set(ImGuiCol_ScrollbarGrabActive, 96, 96, 96);
}

// The dotted rectangle a native dialog draws inside the focused control.
void dottedRect(ImDrawList* draw, ImVec2 min, ImVec2 max) {
    ImU32 colour = rgb(0, 0, 0);
    // Single pixels at every second position, with max excluded: from 10 to 15 the dots are at 10,
    // 12 and 14. The far edges are drawn at max - 1 to stay inside the rectangle.
    for (float x = min.x; x < max.x; x += 2) {
        draw->AddRectFilled(ImVec2(x, min.y), ImVec2(x + 1, min.y + 1), colour);
        draw->AddRectFilled(ImVec2(x, max.y - 1), ImVec2(x + 1, max.y), colour);
    }
    for (float y = min.y; y < max.y; y += 2) {
        draw->AddRectFilled(ImVec2(min.x, y), ImVec2(min.x + 1, y + 1), colour);
        draw->AddRectFilled(ImVec2(max.x - 1, y), ImVec2(max.x, y + 1), colour);
    }
}

void drawList(Dialog& d) {
    ImGui::SetCursorPos(origin(ListRect));
    // EndListBox may be called only after BeginListBox returned true, so this return must skip it.
    // A pending scroll request then waits for the next frame.
    if (!ImGui::BeginListBox("##modes", extent(ListRect))) return;
    float rowHeight = ImGui::GetTextLineHeightWithSpacing();
    // The list is 107 pixels high and a row of the 14-pixel font takes 15 with its spacing, which
    // gives a page of 7 rows.
    d.pageRows = std::max(1, static_cast<int>(ImGui::GetWindowHeight() / rowHeight));
    for (int i = 0; i < d.list.count; ++i) {
        // Taken before the row handles its click, so a newly clicked row shows its selection
        // colours in the next frame. This is one reason the loop draws more than one frame after
        // input.
        bool selected = i == d.selected;
        // The row's position within the scrolled content, which makes it comparable with the
        // scroll offset below.
        float top = ImGui::GetCursorPosY();
        // No hover highlight on other rows; the selection stays blue.
        ImGui::PushStyleColor(ImGuiCol_HeaderHovered, selected ? rgb(0, 120, 215) : rgb(255, 255, 255));
        ImGui::PushStyleColor(ImGuiCol_HeaderActive, rgb(0, 120, 215));
        ImGui::PushStyleColor(ImGuiCol_Text, selected ? rgb(255, 255, 255) : rgb(0, 0, 0));
        // ImGui derives a widget's identity from its label. Duplicate modes have identical text,
        // so the row index is what keeps them apart.
        ImGui::PushID(i);
        if (ImGui::Selectable(d.list.entries[i].data(), selected, ImGuiSelectableFlags_AllowDoubleClick)) {
            d.selected = i;
            d.focus = Control::List;
            // A double click picks the row and answers OK at once; the selection is already set by
            // then, so okChoice sees this row.
            if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) d.result = 1;
        }
        ImGui::PopID();
        // Must match the three pushes above, or the colours would leak into the rows and controls
        // that follow.
        ImGui::PopStyleColor(3);
        if (selected && d.focus == Control::List)
            dottedRect(ImGui::GetWindowDrawList(), ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
        if (selected && d.scrollToSelection) {
            // Scroll only as far as needed to show the row.
            float scroll = ImGui::GetScrollY();
            // Example with 15-pixel rows and 107 visible: a row whose top is at 135 ends at 150,
            // so an offset of 0 becomes 43, just enough to show it whole.
            float visible = ImGui::GetWindowHeight();
            if (top < scroll) ImGui::SetScrollY(top);
            else if (top + rowHeight > scroll + visible) ImGui::SetScrollY(top + rowHeight - visible);
        }
    }
    // With no row to carry the focus mark, it is drawn where the first row would be, so that Tab
    // still shows where it went.
    if (d.list.count == 0 && d.focus == Control::List) {
        ImVec2 min = ImGui::GetWindowPos();
        dottedRect(ImGui::GetWindowDrawList(), ImVec2(min.x + 2, min.y + 2),
                   ImVec2(min.x + 2 + ImGui::GetWindowWidth() - 4, min.y + 2 + ImGui::GetTextLineHeight()));
    }
    d.scrollToSelection = false;
    ImGui::EndListBox();
}

void drawButton(Dialog& d, const char* label, const UnitRect& rect, Control control, bool isDefault) {
    ImGui::SetCursorPos(origin(rect));
    if (ImGui::Button(label, extent(rect))) {
        d.focus = control;
        press(d, control);
    }
    ImDrawList* draw = ImGui::GetWindowDrawList();
    // These calls refer to the last item submitted, so they have to come right after the button
    // and before any other widget.
    ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    if (isDefault) draw->AddRect(min, max, rgb(0, 120, 215), 0, 0, 2.0f);
    // Inset by 3 pixels so that the dots stay clear of the 2-pixel default frame.
    if (d.focus == control) dottedRect(draw, ImVec2(min.x + 3, min.y + 3), ImVec2(max.x - 3, max.y - 3));
}

void drawFrame(Dialog& d, ImTextureID picture) {
    ImGuiIO& io = ImGui::GetIO();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    // The ImGui window covers the whole SDL window, so its local positions are the same as the
    // dialog pixels used by controlAt.
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::Begin("##startup", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoBringToFrontOnFocus);

    ImGui::SetCursorPos(origin(PictureRect));
    ImGui::Image(picture, ImVec2(DialogPictureWidth, DialogPictureHeight));

    drawList(d);

    // The check box sits centred on its 8-unit row.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(2, 0));
    ImVec2 box = origin(FullscreenRect);
    box.y += (extent(FullscreenRect).y - ImGui::GetFrameHeight()) * 0.5f;
    ImGui::SetCursorPos(box);
    // ImGui flips the flag itself on a click; Space flips it through press. Only the focus needs
    // setting here.
    if (ImGui::Checkbox("Fullscreen", &d.fullscreen)) d.focus = Control::Fullscreen;
    ImGui::PopStyleVar();
    if (d.focus == Control::Fullscreen) {
        // The narrower padding is popped by now, so GetFrameHeight is 2 pixels more than the box
        // as drawn; the "- 2" below takes them off. With the 14-pixel font that is 16 + 5 - 2 =
        // 19, where the label starts.
        float boxSize = ImGui::GetFrameHeight() + ImGui::GetStyle().ItemInnerSpacing.x;
        ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
        dottedRect(ImGui::GetWindowDrawList(), ImVec2(min.x + boxSize - 2, min.y), ImVec2(max.x + 2, max.y));
    }

    // OK shows as the default button unless Cancel has the focus.
    drawButton(d, "OK", OkRect, Control::Ok, d.focus != Control::Cancel);
    drawButton(d, "Cancel", CancelRect, Control::Cancel, false);

    // The SDL window is borderless, so the dialog draws its own edge, last, to lie on top of the
    // controls.
    ImGui::GetWindowDrawList()->AddRect(ImVec2(0, 0), io.DisplaySize, rgb(100, 100, 100));
    ImGui::End();
}

// ---------------------------------------------------------------- window and frame loop

DialogPicture picturePixels; // painted once per process

// Needs the dialog's GL context to be current. The pixels are kept for the life of the process,
// but a texture belongs to its context and is made anew at each opening.
GLuint uploadPicture() {
    static bool painted = false;
    if (!painted) paintDialogPicture(picturePixels);
    painted = true;
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    // The default minifying filter expects mipmaps, and a texture without them would not be
    // complete. Nearest also keeps the picture sharp at its 1:1 size.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // Rows are packed RGB bytes without padding, so GL must not assume that each one starts on a
    // 4-byte boundary.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, DialogPictureWidth, DialogPictureHeight, 0, GL_RGB, GL_UNSIGNED_BYTE,
                 picturePixels.data());
    return texture;
}

void loadFont() {
    ImGuiIO& io = ImGui::GetIO();
    // ImGui asserts on a font file it cannot read, so look first.
    if (std::FILE* file = std::fopen(FontPath, "rb")) {
        std::fclose(file);
        // A file that opens can still fail to load as a font; both failures end at the built-in
        // font, so the dialog has text either way.
        if (io.Fonts->AddFontFromFileTTF(FontPath, FontPixels)) return;
        std::fprintf(stderr, "app: %s: not a usable font, using the built-in font\n", FontPath);
    } else {
        std::fprintf(stderr, "app: %s: cannot open, using the built-in font\n", FontPath);
    }
    io.Fonts->AddFontDefault();
}

void render(SDL_Window* window, Dialog& d, ImTextureID picture) {
    // The order is fixed: both backends prepare their part before ImGui::NewFrame, and the draw
    // data is valid only after ImGui::Render. Widget clicks take effect inside drawFrame, so a
    // call to render can set d.result.
    ImGui_ImplOpenGL2_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    ImGui::NewFrame();
    drawFrame(d, picture);
    ImGui::Render();
    ImGuiIO& io = ImGui::GetIO();
    // The window is created without the high-DPI flag, so window units serve as pixels here.
    glViewport(0, 0, static_cast<int>(io.DisplaySize.x), static_cast<int>(io.DisplaySize.y));
    glClearColor(240 / 255.0f, 240 / 255.0f, 240 / 255.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL2_RenderDrawData(ImGui::GetDrawData());
    SDL_GL_SwapWindow(window);
}

// Everything the dialog makes, torn down in reverse in one place.
struct DialogWindow {
    bool videoUp = false;
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    bool imgui = false;
    GLuint picture = 0;

    ~DialogWindow() {
        // The texture and the GL backend need the GL context to exist, and the context needs its
        // window, hence this order. The tests let a dialog that opened only partly be torn down
        // too.
        if (imgui) {
            if (picture) glDeleteTextures(1, &picture);
            ImGui_ImplOpenGL2_Shutdown();
            ImGui_ImplSDL2_Shutdown();
            ImGui::DestroyContext();
        }
        if (context) SDL_GL_DeleteContext(context);
        if (window) SDL_DestroyWindow(window);
        if (videoUp) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    char failure[160] = "";

    bool open() {
        bool opened = tryOpen();
        // Copied at once, because later SDL calls, such as the display queries in
        // runStartupDialog, may replace SDL's message.
        if (!opened) std::snprintf(failure, sizeof failure, "%s", SDL_GetError());
        return opened;
    }

    bool tryOpen() {
        videoUp = platform::startVideoSubsystem();
        if (!videoUp) return false;
        // GL attributes are global in SDL; the reset keeps earlier settings from shaping this
        // window.
        SDL_GL_ResetAttributes();
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        // Hidden at first; runStartupDialog shows it once a frame has been drawn.
        window = SDL_CreateWindow("", SDL_WINDOWPOS_CENTERED_DISPLAY(0), SDL_WINDOWPOS_CENTERED_DISPLAY(0),
                                  toPixels(DialogUnitsWide), toPixels(DialogUnitsHigh),
                                  SDL_WINDOW_OPENGL | SDL_WINDOW_BORDERLESS | SDL_WINDOW_HIDDEN);
        if (!window) return false;
        context = SDL_GL_CreateContext(window);
        if (!context) return false;
        SDL_GL_MakeCurrent(window, context);
        SDL_GL_SetSwapInterval(1);

        IMGUI_CHECKVERSION();
        ImGui::CreateContext();
        // From here on no step returns false, so this flag also stands for both backends being
        // started. An early return added below would make the destructor shut down a backend that
        // never began.
        imgui = true;
        ImGuiIO& io = ImGui::GetIO();
        // Keeps ImGui from writing its settings file into the current directory.
        io.IniFilename = nullptr;
        io.LogFilename = nullptr;
        loadFont();
        applyStyle();
        ImGui_ImplSDL2_InitForOpenGL(window, context);
        ImGui_ImplOpenGL2_Init();
        picture = uploadPicture();
        return true;
    }
};

} // namespace

int runStartupDialog() {
    Dialog d;
    platform::DisplayModeList modes;
    platform::DisplayMode desktop;
    DialogWindow w;
    bool opened = w.open();
    // Depends on video alone, not on the window: when only the window or its context failed, the
    // desktop size is still there for okChoice.
    if (w.videoUp) {
        // Video is held by the dialog, so the queries do not bring it up again.
        platform::primaryDisplayModes(modes);
        platform::desktopDisplayMode(desktop);
    }
    if (!opened) {
        // The list is still empty and nothing is selected, so okChoice takes its fallback: the
        // desktop size, windowed.
        d.result = 1;
    } else {
        buildModeList(modes, d.list);
        // Starts on the top entry, which is the last suitable mode enumerated, so a plain Enter
        // already picks a real mode.
        d.selected = d.list.count > 0 ? 0 : -1;
        ImTextureID picture = reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(w.picture));
        // The first frame is drawn before the window shows, so it never
        // appears blank.
        render(w.window, d, picture);
        SDL_ShowWindow(w.window);
        SDL_RaiseWindow(w.window);
        SDL_SetWindowInputFocus(w.window);
        // ImGui settles hover and clicks over a frame or two after input;
        // without input the loop sleeps in the event wait.
        int framesToDraw = 2;
        while (d.result == Running) {
            SDL_Event event;
            // While frames are due the queue is only polled; otherwise the loop sleeps for up to
            // half a second. A timeout without an event draws nothing and waits again.
            bool got = framesToDraw > 0 ? SDL_PollEvent(&event) : SDL_WaitEventTimeout(&event, 500);
            // The whole queue is emptied before drawing, so a burst of mouse motion costs one
            // redraw, not one per event.
            while (got) {
                ImGui_ImplSDL2_ProcessEvent(&event);
                handleEvent(d, w.window, event);
                framesToDraw = 3;
                got = SDL_PollEvent(&event);
            }
            // An answer given by an event ends the loop without another frame; one given by a
            // widget during render is caught by the loop condition.
            if (d.result != Running) break;
            if (framesToDraw > 0) {
                render(w.window, d, picture);
                --framesToDraw;
            }
        }
    }
    if (d.result == 0) return 0;

    DialogChoice choice = okChoice(d.list, d.selected, d.fullscreen, desktop);
    if (!opened)
        std::fprintf(stderr, "app: startup dialog: cannot open its window (%s), going on at %dx%d windowed\n",
                     w.failure[0] ? w.failure : "no reason given", choice.width, choice.height);
    else if (!choice.fromList)
        std::fprintf(stderr, "app: startup dialog: no display mode chosen, using %dx%d windowed\n", choice.width,
                     choice.height);
    // okChoice returns positive sizes on all its paths, so the conversion to unsigned keeps the
    // value.
    render::screenWidth = static_cast<uint32_t>(choice.width);
    render::screenHeight = static_cast<uint32_t>(choice.height);
    chosenFullscreen = choice.fullscreen;
    return 1;
}

} // namespace app
