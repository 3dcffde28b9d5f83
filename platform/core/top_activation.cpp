/*
 * Ties a navigation to what the user last activated in the top document. A script, completed with
 * the backend's transport and a property name, sends trusted clicks, key presses and submissions
 * as JSON, which is parsed into a report. `reported` stamps that report with the current input
 * count, and `match` later compares it with a navigation's kind and target. An input must
 * therefore be counted before its report arrives, or the stamp names the input before it.
 */
#include "core/top_activation.hpp"

#include "tesk/platform/json.hpp"

namespace tesk::platform {
namespace {

// POST and COUNT_NAME are placeholders, filled at their first occurrence, so neither word may
// appear earlier in this text. The listeners sit on the window in the capture phase and so run
// ahead of handlers on the page's elements. A report is counted only after the transport took it
// without throwing.
constexpr std::string_view ACTIVATION_SCRIPT = R"js((function () {
  // How many reports left: the shell reads it back to know when all of them have arrived.
  var sent = 0;
  var post = function (kind, url, top) {
    try { (POST)(JSON.stringify({kind: kind, url: url, top: top})); sent++; } catch (e) {}
  };
  try { Object.defineProperty(window, 'COUNT_NAME', {get: function () { return sent; }}); } catch (e) {}
  var leadsToTop = function (target) {
    if (!target) { var base = document.querySelector('base[target]'); target = base ? base.getAttribute('target') : ''; }
    target = (target || '').toLowerCase();
    return target === '' || target === '_self' || target === '_top' || target === '_parent';
  };
  var linkIn = function (nodes) {
    for (var i = 0; i < nodes.length; i++) {
      var n = nodes[i];
      if (n && n.nodeType === 1 && (n.localName === 'a' || n.localName === 'area') && n.hasAttribute('href')) return n;
    }
    return null;
  };
  var hrefOf = function (link) {
    var href = link.href;
    if (typeof href !== 'string') {
      try { href = new URL(href.baseVal, document.baseURI).href; } catch (e) { href = ''; }
    }
    return href;
  };
  var report = function (link) {
    if (link) post('link', hrefOf(link), leadsToTop(link.getAttribute('target')));
    else post('other', '', false);
  };
  window.addEventListener('click', function (e) {
    if (e.isTrusted) report(linkIn(e.composedPath ? e.composedPath() : [e.target]));
  }, true);
  window.addEventListener('keydown', function (e) {
    if (e.isTrusted) report(linkIn([document.activeElement]));
  }, true);
  window.addEventListener('submit', function (e) {
    if (!e.isTrusted) return;
    var form = e.target, by = e.submitter;
    var action = by && by.hasAttribute('formaction') ? by.formAction : form.action;
    var target = by && by.hasAttribute('formtarget') ? by.getAttribute('formtarget') : form.getAttribute('target');
    post('form', action, leadsToTop(target));
  }, true);
})();)js";

// A GET form replaces the action's query, so forms are matched on what comes before it.
std::string_view before_query(const url::Url& u) {
  const std::string_view href = u.href();
  // "/find?q=1" and "/find?q=2" both give "/find"; with neither mark present the whole text is
  // kept.
  return href.substr(0, href.find_first_of("?#"));
}

}  // namespace

ActivationReport parse_activation_report(std::string_view json) {
  ActivationReport report;
  auto value = parse_json(json);
  if (!value || !value->is(JsonValue::Kind::object)) return report;
  // Each member is read on its own, so a bad one leaves its default and the others still count. A
  // link without a usable URL can no longer match as a link in `match`, only as some other
  // activation.
  if (const JsonValue* kind = value->find("kind"); kind != nullptr && kind->is(JsonValue::Kind::string)) {
    if (kind->string == "link") report.kind = ActivationReport::Kind::link;
    if (kind->string == "form") report.kind = ActivationReport::Kind::form;
  }
  if (const JsonValue* target = value->find("url"); target != nullptr && target->is(JsonValue::Kind::string))
    if (auto parsed = url::Url::parse(target->string)) report.target = std::move(*parsed);
  if (const JsonValue* top = value->find("top"); top != nullptr && top->is(JsonValue::Kind::boolean))
    report.leads_to_top = top->boolean;
  return report;
}

std::string activation_script(std::string_view post) {
  std::string script(ACTIVATION_SCRIPT);
  script.replace(script.find("POST"), 4, post);
  constexpr std::string_view count = "COUNT_NAME";
  // The search runs from the top and the transport is already in place, so `post` must not contain
  // this placeholder itself.
  script.replace(script.find(count), count.size(), ACTIVATION_COUNT_NAME);
  return script;
}

std::optional<std::uint64_t> parse_activation_count(std::string_view json) {
  auto value = parse_json(json);
  if (!value || !value->is(JsonValue::Kind::number)) return std::nullopt;
  const double n = value->number;
  // The range is tested before the casts, because converting a double that does not fit is
  // undefined; written as a negation, it also turns away NaN. A fraction fails the round trip: 2.5
  // becomes 2.
  if (!(n >= 0 && n <= 9007199254740991.0) || n != static_cast<double>(static_cast<std::uint64_t>(n)))
    return std::nullopt;
  return static_cast<std::uint64_t>(n);
}

// Replaces an earlier report even when that one was never matched.
void TopActivations::reported(ActivationReport report) { pending_ = Pending{std::move(report), inputs_}; }

TopActivation TopActivations::match(NavigationKind kind, const url::Url& target) {
  if (!pending_) return TopActivation::none;
  const ActivationReport& a = pending_->report;
  // A link or form is matched by where it leads, which a frame cannot know, even when the
  // user has pressed again since: a quick second press must not drop the first click's link.
  const bool unknown = kind == NavigationKind::unknown;
  // With a link reported at input 1 and a second press making the count 2, a navigation to the
  // link's exact href still matches, while any other navigation gets `none`.
  const bool link = a.target && (kind == NavigationKind::link || unknown) && a.kind == ActivationReport::Kind::link &&
                    a.target->href() == target.href();
  const bool form = a.target && (kind == NavigationKind::form || unknown) && a.kind == ActivationReport::Kind::form &&
                    before_query(*a.target) == before_query(target);
  if (link || form) {
    const auto matched = a.leads_to_top ? TopActivation::targets_top : TopActivation::targets_frame;
    // Only a link or form match uses the report up here; the fallback below leaves it in place, so
    // later navigations can still be answered from it until `forget` or a new report.
    pending_.reset();
    return matched;
  }
  // Anything else only for the latest input: a newer press or key went elsewhere, into a
  // frame, or the top document would have reported it.
  return pending_->input == inputs_ ? TopActivation::other : TopActivation::none;
}

}  // namespace tesk::platform
