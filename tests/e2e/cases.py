"""Case lists shared by the Linux end-to-end tests and the Windows ones under Wine, for the
behaviours the two backends must have alike."""

# URLs of other programs' schemes: handed to the system after the user's gesture in the top
# document, never without one.
OTHER_PROGRAM_URLS = ["mailto:team@tesk.app?subject=Hello%20Tesk", "tel:+15551234567"]

# Calls a service page makes through the page bridge: each is refused with acl_refusal().
SERVICE_PAGE_CALLS = [["window:is-focused", None], ["window:title", None], ["window:get-all", None],
                      ["app:name", None], ["app:version", None],
                      ["opener:open-url", {"url": "https://example.com/from-service"}],
                      ["window:set-title", {"title": "pwned"}], ["no:such-command", None]]


def acl_refusal(command):
    return f"Command {command} not allowed by ACL"
