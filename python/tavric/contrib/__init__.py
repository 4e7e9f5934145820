"""Adapters that plug tavric into frameworks: `tavric.contrib.django`,
`tavric.contrib.pwdlib`, `tavric.contrib.passlib` and `tavric.contrib.flask`.
`import tavric` imports none of them, and all but the Flask one import their
framework: import the one you use."""
