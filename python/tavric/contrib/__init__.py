"""Adapters that plug tavric into frameworks: `tavric.contrib.django`,
`tavric.contrib.pwdlib` and `tavric.contrib.passlib`. Each imports its
framework, so import the one you use."""
