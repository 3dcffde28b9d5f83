#include "spelling.hpp"

#include "core/spelling_languages.hpp"

namespace tesk::platform::gtk {

void enable_spell_checking(WebKitWebContext* context) {
  std::vector<std::string> names;
  for (const gchar* const* name = g_get_language_names(); *name != nullptr; ++name) names.emplace_back(*name);
  const std::vector<std::string> languages = spelling_languages(names);
  std::vector<const gchar*> list;
  for (const std::string& language : languages) list.push_back(language.c_str());
  list.push_back(nullptr);
  webkit_web_context_set_spell_checking_enabled(context, TRUE);
  // Without a language of its own the engine checks in its default one.
  if (!languages.empty()) webkit_web_context_set_spell_checking_languages(context, list.data());
}

}  // namespace tesk::platform::gtk
