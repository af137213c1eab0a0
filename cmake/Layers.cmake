# The layers of the source tree, lowest first: each folder under src/ and the
# folders it may include and link. scripts/check_layers.py reads these lines
# too, so an #include that runs up a layer fails CI as well as the link.
sorvik_layer(platform)
sorvik_layer(config platform)
sorvik_layer(output platform config)
sorvik_layer(fingerprint platform config)
sorvik_layer(corpus platform config fingerprint)
sorvik_layer(persist platform config)
sorvik_layer(warm platform config fingerprint corpus persist)
sorvik_layer(artifacts platform config fingerprint corpus persist warm)
sorvik_layer(codex platform config output fingerprint corpus persist warm artifacts)
sorvik_layer(kinship platform config output fingerprint corpus persist warm artifacts codex)
sorvik_layer(regex platform)
sorvik_layer(match platform config corpus persist warm regex)
sorvik_layer(service platform config corpus persist warm regex match)
sorvik_layer(cli platform config output fingerprint corpus persist warm artifacts codex kinship regex match service)
