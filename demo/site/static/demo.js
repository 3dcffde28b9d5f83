// Shared by every demo page: the navigation bar, and a footer with what the shell told the page.
(function () {
  var pages = [["/auth", "Start"], ["/dashboard", "Links"], ["/tools", "Download"],
               ["/notifications", "Notification"], ["/news", "Context menu"]];
  var nav = document.createElement("nav");
  pages.forEach(function (p) {
    var a = document.createElement("a");
    a.href = p[0];
    a.textContent = p[1];
    if (location.pathname.replace(/\/+$/, "") === p[0]) a.setAttribute("aria-current", "page");
    nav.appendChild(a);
  });
  document.body.prepend(nav);

  var footer = document.createElement("footer");
  var focusCount = 0;
  function render() {
    footer.textContent =
      "Desktop shell: window.__TESK_DESKTOP__ is " + (window.__TESK_DESKTOP__ === true) +
      ", data-tesk-desktop " + (document.documentElement.hasAttribute("data-tesk-desktop") ? "set" : "absent") +
      ". Focus events heard on this page: " + focusCount +
      " (switch to another window and back).";
  }
  window.addEventListener("focus", function (e) { if (e.target === window) { focusCount++; render(); } });
  render();
  document.body.appendChild(footer);
})();
