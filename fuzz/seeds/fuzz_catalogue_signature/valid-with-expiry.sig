vorgo-catalogue-signature 2
signed-at 2026-12-14T00:26:06.353Z
expires-at 2027-01-13T00:26:06.353Z
ed25519 6yMxygtDfjV2dyOjXz11L8h3KMKl9DiFSvEaAvRx8eiQIk9F+sXHPt28yArEc/qR5oXGnAOz8+WGO2AVsFJQAg==
