/*
 * Holds the program's resource tables in process-wide maps keyed by resource id and hands them out
 * on lookup. It also has two helpers, one that splits document strings and one that rearranges
 * menu texts. Registering an id again replaces its entry.
 */
#include "resources.h"

#include <map>

MenuItemDef MenuCommand(const QString& text, int id) {
    return {text, id, {}};
}
// A default item has empty text, id 0 and no items, which is exactly what IsSeparator checks.
MenuItemDef MenuSeparator() {
    return {};
}
MenuItemDef MenuPopup(const QString& text, std::vector<MenuItemDef> items) {
    return {text, 0, std::move(items)};
}

namespace {
struct Tables {
    std::map<int, MenuDef> menus;
    std::map<int, QString> strings;
    std::map<int, QIcon> icons;
    std::map<int, std::vector<AcceleratorDef>> accelerators;
};
// The tables are a function-local static built on first use, so registration from any translation
// unit's start-up code finds them already constructed.
Tables& tables() {
    static Tables t;
    return t;
}
} // namespace

namespace resources {

void RegisterMenu(int id, MenuDef menu) {
    tables().menus[id] = std::move(menu);
}
// The pointer refers into the map. std::map keeps it valid when other ids are registered later.
const MenuDef* Menu(int id) {
    auto it = tables().menus.find(id);
    return it == tables().menus.end() ? nullptr : &it->second;
}

void RegisterString(int id, const QString& text) {
    tables().strings[id] = text;
}
// Strings and icons are returned by value. An unknown id gives an empty string or a null icon.
QString String(int id) {
    auto it = tables().strings.find(id);
    return it == tables().strings.end() ? QString() : it->second;
}

void RegisterIcon(int id, const QIcon& icon) {
    tables().icons[id] = icon;
}
QIcon Icon(int id) {
    auto it = tables().icons.find(id);
    return it == tables().icons.end() ? QIcon() : it->second;
}

void RegisterAccelerators(int id, std::vector<AcceleratorDef> table) {
    tables().accelerators[id] = std::move(table);
}
const std::vector<AcceleratorDef>* Accelerators(int id) {
    auto it = tables().accelerators.find(id);
    return it == tables().accelerators.end() ? nullptr : &it->second;
}

QString DocStringPart(const QString& docString, int index) {
    // split keeps empty parts, so the leading '\n' of a document string yields an empty part 0 and
    // the positions stay fixed.
    const QStringList parts = docString.split(QLatin1Char('\n'));
    return index >= 0 && index < parts.size() ? parts[index] : QString();
}

QString DisplayText(const QString& resourceText) {
    const int tab = resourceText.indexOf(QLatin1Char('\t'));
    if (tab < 0)
        return resourceText;
    QString left = resourceText.left(tab);
    QString right = resourceText.mid(tab + 1);
    // "Ctrl+O(&O)": the mnemonic belongs to the item, not to the shortcut.
    const int amp = right.indexOf(QLatin1String("(&"));
    // Only a trailing "(&x)" is moved. "Save\tCtrl+S" has no "(&" and comes back unchanged.
    if (amp >= 0 && right.endsWith(QLatin1Char(')'))) {
        left += right.mid(amp);
        right = right.left(amp);
    }
    return left + QLatin1Char('\t') + right;
}

} // namespace resources
